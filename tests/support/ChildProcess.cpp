#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extraEnv)
{
    std::map<std::string, std::string> merged;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extraEnv)
        merged[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : merged)
        result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void WriteAll(int fd, const char* text)
{
    size_t length = std::strlen(text);
    while (length > 0)
    {
        ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

struct ChildSetup
{
    const char* logPath;
    const char* stdinPath;
    const char* workingDirectory;
    char* const* argv;
    char* const* envp;
};

// File descriptors of the watchdog: its end of the life pipe and the report pipe.
constexpr int kLifeFd = 3;
constexpr int kReportFd = 4;

void Sleep10ms()
{
    ::poll(nullptr, 0, 10);
}

// The program itself, forked by the watchdog: only async-signal-safe calls until exec.
[[noreturn]] void ExecProgram(const ChildSetup& setup, pid_t watchdog)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != watchdog)
        ::_exit(127);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::signal(number, SIG_DFL);
    ::close(kLifeFd);
    ::fcntl(kReportFd, F_SETFD, FD_CLOEXEC);

    int in = ::open(setup.stdinPath, O_RDONLY);
    int log = ::open(setup.logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    int error = errno;
    if (in < 0 || log < 0 || ::dup2(in, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
    {
        ::write(kReportFd, &error, sizeof error);
        ::_exit(127);
    }
    ::close(in);
    ::close(log);
    if (*setup.workingDirectory != '\0' && ::chdir(setup.workingDirectory) != 0)
    {
        error = errno;
        WriteAll(2, "ChildProcess: cannot enter the working folder\n");
        ::write(kReportFd, &error, sizeof error);
        ::_exit(127);
    }
    ::execvpe(setup.argv[0], setup.argv, setup.envp);
    error = errno;
    WriteAll(2, "ChildProcess: exec failed: ");
    WriteAll(2, setup.argv[0]);
    WriteAll(2, "\n");
    ::write(kReportFd, &error, sizeof error);
    ::_exit(127);
}

// The watchdog: leader of the program's process group, forked from the test process
// (so only async-signal-safe calls). It reports the program's pid, passes its exit
// status on as its own, and when the test process dies (the life pipe closes) it ends
// the whole group, so no server or server worker outlives a crashed test.
[[noreturn]] void RunWatchdog(const ChildSetup& setup, int lifeFd, int reportFd, pid_t parent)
{
    ::setpgid(0, 0);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::signal(number, SIG_IGN);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int life = ::fcntl(lifeFd, F_DUPFD, 10);
    int report = ::fcntl(reportFd, F_DUPFD, 10);
    if (life < 0 || report < 0 || ::dup2(life, kLifeFd) < 0 || ::dup2(report, kReportFd) < 0)
        ::_exit(127);
    ::syscall(SYS_close_range, 5U, ~0U, 0U);
    if (::getppid() != parent)
        ::_exit(127);

    const pid_t self = ::getpid();
    pid_t program = ::fork();
    if (program < 0)
        ::_exit(127);
    if (program == 0)
        ExecProgram(setup, self);
    ::write(kReportFd, &program, sizeof program);
    ::close(kReportFd);

    for (;;)
    {
        int status = 0;
        if (::waitpid(program, &status, WNOHANG) == program)
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        pollfd lifePipe{kLifeFd, POLLIN, 0};
        if (::poll(&lifePipe, 1, 10) == 1)
        {
            // The test process is gone: terminate the group, then kill what is left.
            ::kill(0, SIGTERM);
            for (int i = 0; i < 200 && ::waitpid(program, &status, WNOHANG) == 0; ++i)
                Sleep10ms();
            ::kill(0, SIGKILL);
            ::_exit(127);
        }
    }
}
} // namespace

ChildProcess::~ChildProcess()
{
    Stop();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& logPath,
                         const std::map<std::string, std::string>& extraEnv)
{
    Stop();
    if (argv.empty())
        return false;
    logPath_ = logPath;
    exitCode_ = -1;

    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = MergedEnvironment(extraEnv);
    std::vector<char*> argvPointers = Pointers(arguments);
    std::vector<char*> envPointers = Pointers(environment);
    std::string stdinPath = stdinPath_.empty() ? "/dev/null" : stdinPath_;

    int lifeFds[2];
    int reportFds[2];
    if (::pipe2(lifeFds, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(reportFds, O_CLOEXEC) != 0)
    {
        ::close(lifeFds[0]);
        ::close(lifeFds[1]);
        return false;
    }
    const ChildSetup setup{logPath_.c_str(), stdinPath.c_str(), workingDirectory_.c_str(),
                           argvPointers.data(), envPointers.data()};
    pid_t parent = ::getpid();
    pid_t watchdog = ::fork();
    if (watchdog == 0)
        RunWatchdog(setup, lifeFds[0], reportFds[1], parent);
    ::close(lifeFds[0]);
    ::close(reportFds[1]);
    if (watchdog < 0)
    {
        ::close(lifeFds[1]);
        ::close(reportFds[0]);
        return false;
    }
    // Set the group here too, so a signal to the group cannot race the watchdog's own call.
    ::setpgid(watchdog, watchdog);

    // The report: the program's pid from the watchdog, then errno if exec failed, then EOF.
    char report[sizeof(pid_t) + sizeof(int)];
    size_t received = 0;
    for (;;)
    {
        ssize_t got = ::read(reportFds[0], report + received, sizeof report - received);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received += static_cast<size_t>(got);
        if (received == sizeof report)
            break;
    }
    ::close(reportFds[0]);

    pid_ = watchdog;
    lifeFd_ = lifeFds[1];
    reaped_ = false;
    if (received != sizeof(pid_t))
    {
        Wait(2000);
        return false;
    }
    std::memcpy(&programPid_, report, sizeof programPid_);
    return true;
}

bool ChildProcess::HasExited() const
{
    if (reaped_)
        return true;
    siginfo_t info{};
    // WNOWAIT keeps the zombie, so the group id stays reserved until Reap().
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid_;
}

void ChildProcess::Reap()
{
    if (reaped_)
        return;
    // Whatever the leader left behind in its group ends with it.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(pid_, &status, 0);
    while (result < 0 && errno == EINTR);
    if (result == pid_)
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    reaped_ = true;
    ::close(lifeFd_);
    lifeFd_ = -1;
}

bool ChildProcess::IsRunning()
{
    if (reaped_)
        return false;
    if (HasExited())
    {
        Reap();
        return false;
    }
    return true;
}

int ChildProcess::Wait(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped_ && !HasExited())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Reap();
    return exitCode_;
}

void ChildProcess::Stop()
{
    if (reaped_)
        return;
    if (!HasExited())
    {
        ::kill(-pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!HasExited() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Reap();
}

std::string ChildProcess::LogText() const
{
    std::ifstream in(logPath_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
