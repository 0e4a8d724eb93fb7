#include "DnsmasqServer.h"

#include "DnsQuery.h"
#include "FreePort.h"
#include "WaitFor.h"

#include <filesystem>
#include <unistd.h>

bool DnsmasqServer::Start(const std::vector<std::string>& extraArgs, const std::string& workDir)
{
    Stop();
    std::error_code error;
    std::filesystem::create_directories(workDir, error);
    // dnsmasq binds UDP and TCP on its port, and a free TCP port can be taken for UDP (a SIP or RTP
    // socket of a parallel test) or be taken before dnsmasq binds it: when dnsmasq cannot bind it
    // exits, and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        port_ = FreePort();
        std::vector<std::string> argv = {"dnsmasq",
                                         "-k",
                                         "--no-resolv",
                                         "--no-hosts",
                                         "-C",
                                         "/dev/null",
                                         "--listen-address=127.0.0.1",
                                         "--bind-interfaces",
                                         "--port=" + std::to_string(port_),
                                         "--pid-file=" + workDir + "/dnsmasq.pid",
                                         "--log-facility=-",
                                         "--log-queries"};
        if (::geteuid() == 0)
            argv.push_back("--user=root");
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        if (!process_.Start(argv, workDir + "/dnsmasq.log"))
            return false;
        // Any answer, even a name error, shows it is serving.
        const bool ready =
            WaitUntil([this] { return process_.HasExited() || QueryDnsA(port_, "ready.invalid", 100); },
                      10000) &&
            !process_.HasExited();
        if (ready)
            return true;
        process_.Stop();
    }
    return false;
}
