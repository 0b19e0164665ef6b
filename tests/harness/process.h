// Processes and waiting: how a test starts programs, gives them a private
// environment, waits for them with a deadline and reads how they ended.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace harness {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;
constexpr Duration kDeadline = 10s;

// Polls `done` every few milliseconds until it is true or `deadline` passes.
bool waitUntil(const std::function<bool()>& done, Duration deadline = kDeadline);

// A fresh directory under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A child process, killed and reaped when it goes out of scope.
class Process {
public:
    // Starts argv[0] with exactly `env` as its environment; stdout and stderr go
    // to `logFile` (or are inherited when it is empty).
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logFile = "", int keepFd = -1);
    // The same with stdin read from `in` and stdout written to `out` (the
    // ends of pipes that the caller keeps the other ends of); stderr is
    // inherited.
    struct Pipes {
        int in;
        int out;
    };
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const Pipes& pipes);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The raw wait status once the process has ended, or nothing by the deadline.
    std::optional<int> waitExit(Duration deadline = kDeadline);
    void signal(int sig) const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The environment of this test process with DISPLAY, HOME and XAUTHORITY
// replaced, plus Mesa's shader cache turned off.
std::vector<std::string> childEnvironment(const std::string& display, const std::string& home);

// CPU time a process has used so far (user and system), in clock ticks.
long cpuTicks(pid_t pid);
// A kB figure from /proc/PID/status, such as "VmRSS" or "VmHWM"; -1 if none.
long statusKb(pid_t pid, const std::string& key);

// "exited with status 1", "killed by signal 11", ...
std::string describeStatus(int status);
::testing::AssertionResult exitedWith(std::optional<int> status, int code);

}  // namespace harness
