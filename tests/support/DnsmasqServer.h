#pragma once

#include "ChildProcess.h"

#include <string>
#include <vector>

// dnsmasq as an authoritative-only resolver on 127.0.0.1 for the resolver tests: no
// upstream servers, no hosts file, only the records given on its command line.
class DnsmasqServer
{
public:
    DnsmasqServer() = default;
    ~DnsmasqServer() { Stop(); }
    DnsmasqServer(const DnsmasqServer&) = delete;
    DnsmasqServer& operator=(const DnsmasqServer&) = delete;

    // extraArgs: the records, e.g. "--address=/sip.test/127.0.0.5" or
    // "--srv-host=_sip._udp.sip.test,sip.test,5060". Waits until it answers.
    bool Start(const std::vector<std::string>& extraArgs, const std::string& workDir);
    void Stop() { process_.Stop(); }

    int Port() const { return port_; }
    pid_t Pid() const { return process_.Pid(); }
    std::string LogText() const { return process_.LogText(); }

private:
    ChildProcess process_;
    int port_ = 0;
};
