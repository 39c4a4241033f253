#!/usr/bin/env python3
"""Filter speed against OpenCV (opencv-python-headless, run as a black box).

Work: a 4000 x 3000 RGB image of noise over gradients, filtered by
  GaussianBlur radius 2 and 10   vs cv2.GaussianBlur (sigma = radius)
  BoxBlur radius 2 and 10         vs cv2.blur (kernel 2r + 1)
  UnsharpMask (2, 150, 3)         vs cv2.GaussianBlur + cv2.addWeighted
  MedianFilter 3 and 5            vs cv2.medianBlur
  kernel_filter 3x3 and 5x5       vs cv2.filter2D (same weights, normalised)
  kernel_filter 3x3 on "L"        vs cv2.filter2D on the same grey plane
The kernel filter's arithmetic differs from filter2D's (ours: float sums in a
fixed order, the border kept; theirs: its own rounding, a reflected border), so
that ratio compares the cost of a result, not identical work.
Our side is timed from the Python call to computed pixels (`load` of the lazy
result; the unsharp mask computes on the spot). Each case runs once to warm up,
then the two sides alternate for --repeats rounds; the best time of each side is
kept. The whole comparison runs twice, each time in a fresh child process: once
pinned to one CPU (OpenCV told to use one thread) and once with every CPU.

Printed per case: both times, the ratio ours / OpenCV (goal: <= 1.5 on one
thread, <= 1.0 with all threads) and the child's peak resident memory so far
(after the line giving it once the input exists).

    PYTHONPATH=build/python python3 bench/filters_bench.py [--repeats 5]

VELLUM_BENCH_CASES (comma-separated parts of case names) limits the cases, also
through bench/builds_ab.py, which runs two builds against the same peer:

    VELLUM_BENCH_CASES=kernel_filter taskset -c 5 python3 bench/builds_ab.py \
        --a /path/to/before/python --b build/python bench/filters_bench.py --rounds 3

OpenCV and numpy are installed with pip by this script when missing.
"""
import resource

from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

W, H = 4000, 3000
# A smoothing 3x3 and an edge-weighted 5x5 kernel (all weights non-zero).
K3 = [1, 2, 1, 2, 4, 2, 1, 2, 1]
K5 = [1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1]


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(1)
    arr = gradient_noise(np, rng, W, H)
    ours = _core.Image.frombytes("RGB", (W, H), arr.tobytes())
    grey_arr = np.ascontiguousarray(arr[..., 1])
    grey = _core.Image.frombytes("L", (W, H), grey_arr.tobytes())
    base_rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"{threads:>3} peak RSS after making the input: {base_rss:.0f} MiB", flush=True)

    k3 = np.array(K3, dtype=np.float32).reshape(3, 3) / np.float32(sum(K3))
    k5 = np.array(K5, dtype=np.float32).reshape(5, 5) / np.float32(sum(K5))

    def unsharp_cv(a):
        g = cv2.GaussianBlur(a, (0, 0), 2.0)
        return cv2.addWeighted(a, 2.5, g, -1.5, 0)

    cases = [
        ("GaussianBlur r=2", "opencv", lambda: ours.gaussian_blur(2).load(), lambda: cv2.GaussianBlur(arr, (0, 0), 2)),
        ("GaussianBlur r=10", "opencv", lambda: ours.gaussian_blur(10).load(), lambda: cv2.GaussianBlur(arr, (0, 0), 10)),
        ("BoxBlur r=2", "opencv", lambda: ours.box_blur(2).load(), lambda: cv2.blur(arr, (5, 5))),
        ("BoxBlur r=10", "opencv", lambda: ours.box_blur(10).load(), lambda: cv2.blur(arr, (21, 21))),
        ("UnsharpMask 2/150/3", "opencv", lambda: ours.unsharp_mask(2, 150, 3), lambda: unsharp_cv(arr)),
        ("MedianFilter 3", "opencv", lambda: ours.median_filter(3).load(), lambda: cv2.medianBlur(arr, 3)),
        ("MedianFilter 5", "opencv", lambda: ours.median_filter(5).load(), lambda: cv2.medianBlur(arr, 5)),
        ("kernel_filter 3x3", "filter2D", lambda: ours.kernel_filter(K3, None, 0, (3, 3)).load(),
         lambda: cv2.filter2D(arr, -1, k3)),
        ("kernel_filter 5x5", "filter2D", lambda: ours.kernel_filter(K5, None, 0, (5, 5)).load(),
         lambda: cv2.filter2D(arr, -1, k5)),
        ("kernel_filter 3x3 L", "filter2D", lambda: grey.kernel_filter(K3, None, 0, (3, 3)).load(),
         lambda: cv2.filter2D(grey_arr, -1, k3)),
    ]
    time_cases(threads, cases, repeats)



def main():
    run_main(__file__, child, lambda repeats: f"{W}x{H} RGB, best of {repeats}; ratio = ours / OpenCV (goals: one thread <= 1.5, all <= 1.0)")


if __name__ == "__main__":
    main()
