// Running a piece of a test in a forked child, with a deadline: for the tests of what
// a child inherits from a parent whose other threads were in the middle of something.
#pragma once

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace pictor_test {

// Runs `body` (returning an int) in a forked child, which leaves with _exit(body()), so
// no destructor or exit handler of the test program runs there. Returns the child's
// exit status, or -1 when it had not finished after `seconds` (it is then killed: a
// child that waits for ever is the fault these tests look for).
template <typename F>
int run_in_child(F&& body, double seconds = 10.0) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    if (pid < 0) return -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -2;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace pictor_test
