#pragma once

#include "ChildProcess.h"
#include "SystemUser.h"

#include <string>

// dante's danted on 127.0.0.1 as a SOCKS5 proxy with the user name method, which checks the
// system password database: Start adds a system user with a password (root needed) and Stop
// removes it again.
class DanteServer
{
public:
    DanteServer() = default;
    ~DanteServer() { Stop(); }
    DanteServer(const DanteServer&) = delete;
    DanteServer& operator=(const DanteServer&) = delete;

    // False when danted cannot run here (not installed, not root) or does not start.
    bool Start(const std::string& workDir);
    void Stop();

    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    std::string LogText() const { return process_.LogText(); }
    // The mother process; the negotiation, request and relay work runs in its children.
    pid_t Pid() const { return process_.Pid(); }

private:
    ChildProcess process_;
    int port_ = 0;
    std::string user_;
    std::string password_;
    SystemUser account_;
    std::string workDir_;
};
