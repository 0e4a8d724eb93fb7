#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// One program started with fork and exec (never through a shell), with stdout and
// stderr going to a log file, in a process group of its own. A small watchdog process
// leads the group: when the test process dies first, it ends the program and anything
// the program started. The destructor stops it.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Folder the program starts in; by default the test's current folder.
    void SetWorkingDirectory(const std::string& dir) { workingDirectory_ = dir; }
    // Feeds the file to the program's stdin instead of /dev/null.
    void SetStdinFile(const std::string& path) { stdinPath_ = path; }

    // argv[0] is looked up in PATH. extraEnv is added to (or replaces entries of) the
    // test's environment. False when the program could not be executed; the reason is
    // in the log.
    bool Start(const std::vector<std::string>& argv, const std::string& logPath,
               const std::map<std::string, std::string>& extraEnv = {});

    // The program's pid (its process group is led by the watchdog).
    pid_t Pid() const { return programPid_; }
    bool IsRunning();
    // True once the program has ended; unlike IsRunning() it does not reap it.
    bool HasExited() const;
    // The exit code (128 + signal number when killed by a signal), or -1 when the
    // program is still running after timeoutMs.
    int Wait(int timeoutMs);
    // SIGTERM to the group, SIGKILL after 2 s, then reaps the program.
    void Stop();
    // Exit code of a program that has ended (see Wait); -1 while running or never started.
    int ExitCode() const { return exitCode_; }

    std::string LogPath() const { return logPath_; }
    std::string LogText() const;

private:
    void Reap();

    pid_t pid_ = -1; // the watchdog, leader of the group
    pid_t programPid_ = -1;
    int lifeFd_ = -1; // the watchdog sees this pipe close when the test process dies
    bool reaped_ = true;
    int exitCode_ = -1;
    std::string logPath_;
    std::string workingDirectory_;
    std::string stdinPath_;
};
