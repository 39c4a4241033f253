"""The rise of a process's peak resident memory over one call (Linux): what an Image.save
adds to what the process already holds. Shared by the save benchmarks' child processes.

A child made with child_env runs with a fixed malloc mmap threshold, so every large block
is its own mapping and is given back when freed: the peak then counts every byte the call
holds at once, and nothing freed earlier hides it."""
import os


def status_kib(field):
    """A field of /proc/self/status in KiB (VmRSS, VmHWM)."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def peak_rise_kib(call):
    """(KiB the peak rose by while `call` ran, its result)."""
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak restarts from here
    result = call()
    return status_kib("VmHWM") - before, result


def child_env(python_path):
    """The environment of a child that imports the built module and this helper."""
    here = os.path.dirname(os.path.abspath(__file__))
    return dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.abspath(python_path), here]),
                MALLOC_MMAP_THRESHOLD_="131072")
