#pragma once

#include "ChildProcess.h"

#include <string>
#include <vector>

// sipp (package sip-tester) running one scenario on 127.0.0.1, always with -nostdin,
// -timeout and -timeout_error, a free local SIP port, a free block of four media ports
// (unless args give -mp) and the message trace written into the work folder.
class SippProcess
{
public:
    SippProcess() = default;
    ~SippProcess() { process_.Stop(); }
    SippProcess(const SippProcess&) = delete;
    SippProcess& operator=(const SippProcess&) = delete;

    // sipp's own overall time-out (-timeout); 30 s unless set before Start().
    void SetTimeoutSeconds(int seconds) { timeoutSeconds_ = seconds; }

    // scenarioPath: e.g. PeerFile("register.xml"). args: the rest of sipp's command line,
    // typically the remote "127.0.0.1:PORT", "-m", "1", "-s", "alice", "-au", ..., "-t", "t1".
    bool Start(const std::string& scenarioPath, const std::vector<std::string>& args,
               const std::string& workDir);
    // sipp's exit code: 0 every call succeeded, 1 a call failed, 255 sipp's time-out or a
    // fatal error; -1 while sipp is still running after timeoutMs.
    int Wait(int timeoutMs) { return process_.Wait(timeoutMs); }
    void Stop() { process_.Stop(); }

    int Port() const { return port_; }
    int MediaPort() const { return mediaPort_; }
    pid_t Pid() const { return process_.Pid(); }
    std::string LogText() const { return process_.LogText(); }
    // Every message sipp sent and received (-trace_msg).
    std::string MessageTrace() const;
    // Unexpected messages and other errors (-trace_err).
    std::string ErrorTrace() const;

private:
    bool StartOnce(const std::string& scenarioPath, const std::vector<std::string>& args,
                   const std::string& workDir);
    bool StoppedForItsPort();

    ChildProcess process_;
    int timeoutSeconds_ = 30;
    int port_ = 0;
    int mediaPort_ = 0;
    std::string messagePath_;
    std::string errorPath_;
};
