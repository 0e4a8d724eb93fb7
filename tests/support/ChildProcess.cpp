#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const char* logPath, const char* stdinPath, const char* workingDirectory,
                            char* const* argv, char* const* envp, int errorPipe, pid_t parent)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);

    int in = ::open(stdinPath, O_RDONLY);
    int log = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    int error = errno;
    if (in < 0 || log < 0 || ::dup2(in, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0 ||
        ::dup2(errorPipe, 3) < 0)
    {
        ::write(errorPipe, &error, sizeof error);
        ::_exit(127);
    }
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::syscall(SYS_close_range, 4U, ~0U, 0U);
    if (*workingDirectory != '\0' && ::chdir(workingDirectory) != 0)
    {
        error = errno;
        WriteAll(2, "ChildProcess: cannot enter the working folder\n");
        ::write(3, &error, sizeof error);
        ::_exit(127);
    }
    ::execvpe(argv[0], argv, envp);
    error = errno;
    WriteAll(2, "ChildProcess: exec failed: ");
    WriteAll(2, argv[0]);
    WriteAll(2, "\n");
    ::write(3, &error, sizeof error);
    ::_exit(127);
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

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0)
        ExecChild(logPath_.c_str(), stdinPath.c_str(), workingDirectory_.c_str(), argvPointers.data(),
                  envPointers.data(), pipeFds[1], parent);

    // Set the group here too, so a signal to the group cannot race the child's own call.
    ::setpgid(pid, pid);
    ::close(pipeFds[1]);
    int childErrno = 0;
    ssize_t got;
    do
        got = ::read(pipeFds[0], &childErrno, sizeof childErrno);
    while (got < 0 && errno == EINTR);
    ::close(pipeFds[0]);

    pid_ = pid;
    reaped_ = false;
    if (got > 0)
    {
        Wait(2000);
        return false;
    }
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
