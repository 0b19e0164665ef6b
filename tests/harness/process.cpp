/*
 * Starts child programs, waits for them by polling and turns the way they ended into values and
 * messages. Both Process constructors go through start(), which forks and executes; the child is
 * then reaped either by running(), which keeps the wait status, or by the destructor. waitExit()
 * is running() repeated under waitUntil(), so status_ is the one record of an exit. Around this
 * stand a temporary directory tied to an object's life, the environment handed to children, and
 * readers of /proc.
 */
#include "process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace harness {

namespace {
// A test ends with the ctest that runs it: an interrupted or killed ctest
// leaves its tests running, and what a test starts ends with the test (see
// Process).
[[maybe_unused]] const bool kEndsWithParent = [] {
    // The parent is noted before the request because the signal comes only for a death after
    // prctl(); a changed parent id shows that it died in between.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        raise(SIGKILL);  // it had gone already
    }
    return true;
}();
}  // namespace

bool waitUntil(const std::function<bool()>& done, Duration deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Tested before the clock, so even a zero deadline gives `done` one call.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// ---------------------------------------------------------------- TempDir --

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp() overwrites the X's in this string, which then
    // holds the real path.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/color-and-shading-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error_code, remove_all() reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// ---------------------------------------------------------------- Process --

namespace {

struct Stdio {
    int in = -1;   // else /dev/null
    int out = -1;  // stdout only; else logFile's or inherited
    std::string logFile;
    int keepFd = -1;
};

pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const Stdio& io)
{
    // Built before the fork, so the child need not allocate. The pointers borrow from `argv` and
    // `env`, and each array ends in the null that execvpe() expects.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        // Nothing started by a test may outlive it, even if the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The standard streams are set up before the loop below closes the descriptors they are
        // copied from.
        dup2(io.in >= 0 ? io.in : open("/dev/null", O_RDONLY), STDIN_FILENO);
        if (io.out >= 0) {
            dup2(io.out, STDOUT_FILENO);
        } else if (!io.logFile.empty()) {
            const int out = open(io.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        // A pipe end inherited by accident would keep the pipe open, and its reader would not see
        // end of file; only `keepFd` is passed on.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != io.keepFd) {
                close(fd);
            }
        }
        // The program is looked up in this process's PATH, not in the one in `env`.
        execvpe(args[0], args.data(), envp.data());
        // Reached only if the exec failed, which the parent sees as exit status 127. _exit() skips
        // the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    return pid;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& logFile, int keepFd)
    : pid_(start(argv, env, {-1, -1, logFile, keepFd}))
{
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const Pipes& pipes)
    : pid_(start(argv, env, {pipes.in, pipes.out, "", -1}))
{
}

Process::~Process()
{
    // A child already reaped must not be signalled, since its pid may belong to another process by
    // now.
    if (!running()) {
        return;
    }
    signal(SIGTERM);
    if (!waitExit(3s)) {
        signal(SIGKILL);
        int status = 0;
        // SIGKILL cannot be caught, so this blocking wait is short, and it leaves no zombie
        // behind.
        waitpid(pid_, &status, 0);
    }
}

bool Process::running()
{
    if (status_) {
        return false;
    }
    int status = 0;
    // The system hands out a wait status once, so it is stored, and later calls answer from
    // status_ without waiting again.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> Process::waitExit(Duration deadline)
{
    // The result can be dropped: status_ is still empty exactly when the deadline passed first. A
    // later call may go on waiting.
    waitUntil([this] { return !running(); }, deadline);
    return status_;
}

void Process::signal(int sig) const
{
    ::kill(pid_, sig);
}

std::vector<std::string> childEnvironment(const std::string& display, const std::string& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // Left out here so that no name occurs twice once the new values are added. XAUTHORITY
        // gets no new value, and DISPLAY gets none when `display` is empty.
        if (key != "DISPLAY" && key != "HOME" && key != "XAUTHORITY" &&
            key != "MESA_SHADER_CACHE_DISABLE") {
            env.push_back(entry);
        }
    }
    if (!display.empty()) {
        env.push_back("DISPLAY=" + display);
    }
    env.push_back("HOME=" + home);
    env.push_back("MESA_SHADER_CACHE_DISABLE=true");
    return env;
}

long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    // Fields 14 and 15 (utime, stime) follow the parenthesised command name.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // Counting starts at 3 because the first word after the name is field 3. With 12 in field 14
    // and 3 in field 15 the result is 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

long statusKb(pid_t pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon stops a key from matching a longer name. stol() skips the blanks and stops at
        // the unit, so "VmRSS:  5120 kB" gives 5120.
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "ended with wait status " + std::to_string(status);
}

::testing::AssertionResult exitedWith(std::optional<int> status, int code)
{
    if (!status) {
        return ::testing::AssertionFailure() << "still running at the deadline";
    }
    // The exit code means something only after WIFEXITED; without that test a child killed by a
    // signal could pass for one that returned 0.
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == code) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << describeStatus(*status) << ", expected exit status " << code;
}

}  // namespace harness
