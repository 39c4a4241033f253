#include "vellum/compute/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pictor/fork_safe.hpp"
#include "pictor/parallel.hpp"
#if defined(__linux__)
#include <sched.h>
#endif

namespace vellum::compute::parallel {
namespace {

thread_local bool tl_in_task = false;

struct TaskScope {
    bool previous;
    TaskScope() : previous(tl_in_task) { tl_in_task = true; }
    ~TaskScope() { tl_in_task = previous; }
};

struct Job {
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    std::size_t begin = 0, end = 0, grain = 1, chunks = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex error_mutex;
    std::exception_ptr error;
};

std::size_t available_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
#endif
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// Workers serve every job that is running: each caller puts its job on the
// shared list and works on it too, and a worker takes one chunk at a time from the
// listed jobs in turn, so concurrent callers share the workers instead of the
// second one running alone. Which thread runs a chunk never changes its result.
class Pool {
public:
    explicit Pool(std::size_t workers) {
        for (std::size_t i = 0; i < workers; ++i) {
            std::thread(&Pool::worker_loop, this).detach();
        }
        workers_ = workers;
    }

    std::size_t workers() const { return workers_; }

    // Runs the job on the caller and whichever workers are free; returns when all
    // its chunks are done.
    void run(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        }
        work_cv_.notify_all();
        run_chunks(*job);
        std::unique_lock lock(mutex_);
        drop(job);
        done_cv_.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == job->chunks; });
    }

    static void run_chunks(Job& job) {
        while (run_one_chunk(job)) {
        }
    }

private:
    // Claims and runs one chunk; false when none is left to claim.
    static bool run_one_chunk(Job& job) {
        const std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job.chunks) return false;
        TaskScope scope;
        const std::size_t lo = job.begin + i * job.grain;
        const std::size_t hi = std::min(job.end, lo + job.grain);
        try {
            (*job.body)(lo, hi);
        } catch (...) {
            std::lock_guard lock(job.error_mutex);
            if (!job.error) job.error = std::current_exception();
        }
        job.done.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    // Removes a job whose chunks are all claimed from the list (under mutex_).
    void drop(const std::shared_ptr<Job>& job) {
        const auto it = std::find(jobs_.begin(), jobs_.end(), job);
        if (it != jobs_.end()) jobs_.erase(it);
    }

    void worker_loop() {
        std::size_t turn = 0;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                work_cv_.wait(lock, [&] { return !jobs_.empty(); });
                job = jobs_[turn++ % jobs_.size()];
            }
            if (!run_one_chunk(*job)) {
                std::lock_guard lock(mutex_);
                drop(job);
                continue;
            }
            if (job->done.load(std::memory_order_acquire) == job->chunks) {
                std::lock_guard lock(mutex_);
                done_cv_.notify_all();
            }
        }
    }

    std::size_t workers_ = 0;
    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::vector<std::shared_ptr<Job>> jobs_;
};

// The pool is never destroyed: nothing of ours runs at process exit, and its
// detached workers simply stop with the process. Its lock is taken across fork()
// (registered when the library loads); the holder only makes the pool.
constinit pictor::fork_safe::Permanent<std::mutex> g_pool_mutex;
Pool* g_pool = nullptr;

void atfork_prepare() { g_pool_mutex->lock(); }
void atfork_parent() { g_pool_mutex->unlock(); }
void atfork_child() {
    // The parent's workers do not exist in the child; its pool object is left
    // behind (destroying it would touch state those threads may have held).
    g_pool = nullptr;
    g_pool_mutex->unlock();
}

[[maybe_unused]] const bool g_pool_held_across_fork = pictor::fork_safe::register_fork_lock(
    pictor::fork_safe::ForkRank::Leaf, &atfork_prepare, &atfork_parent, &atfork_child);

Pool* get_pool() {
    std::lock_guard lock(*g_pool_mutex);
    if (g_pool == nullptr) {
        std::size_t cores = available_cores();
        g_pool = new Pool(cores > 1 ? cores - 1 : 0);
    }
    return g_pool;
}

}  // namespace

std::size_t thread_count() { return get_pool()->workers() + 1; }

bool in_parallel_task() { return tl_in_task; }

void parallel_for(std::size_t begin, std::size_t end, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& body) {
    if (end <= begin) return;
    if (grain == 0) grain = 1;
    const std::size_t count = end - begin;
    const std::size_t chunks = count / grain + (count % grain != 0 ? 1 : 0);
    if (chunks == 1 || tl_in_task) {
        TaskScope scope;
        body(begin, end);
        return;
    }
    Pool* pool = get_pool();
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->begin = begin;
    job->end = end;
    job->grain = grain;
    job->chunks = chunks;
    if (pool->workers() == 0) {
        Pool::run_chunks(*job);
    } else {
        pool->run(job);
    }
    if (job->error) std::rethrow_exception(job->error);
}

void parallel_for(std::size_t begin, std::size_t end,
                  const std::function<void(std::size_t, std::size_t)>& body) {
    if (end <= begin) return;
    const std::size_t target_chunks = thread_count() * 4;
    const std::size_t count = end - begin;
    std::size_t grain = (count + target_chunks - 1) / target_chunks;
    parallel_for(begin, end, grain, body);
}

namespace {

void codec_runner(std::size_t begin, std::size_t end, std::size_t grain, const pictor::parallel::RangeBody& body) {
    parallel_for(begin, end, grain, body);
}

// The codec library starts no thread of its own; its loops that may run in parallel run on this
// pool. Lending only stores a function pointer: the pool is still created on first use.
[[maybe_unused]] const bool g_lent_to_codecs = (pictor::parallel::lend_runner(&codec_runner), true);

}  // namespace

}  // namespace vellum::compute::parallel
