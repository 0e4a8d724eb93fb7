#include "DanteServer.h"

#include "FreePort.h"
#include "PeerFiles.h"
#include "WaitFor.h"

#include <unistd.h>

#include <filesystem>
#include <random>

bool DanteServer::Start(const std::string& workDir)
{
    Stop();
    if (geteuid() != 0 || access("/usr/sbin/danted", X_OK) != 0)
        return false;
    workDir_ = workDir;
    std::error_code error;
    std::filesystem::create_directories(workDir, error);

    std::random_device random;
    password_ = "pw" + std::to_string(random());
    if (!account_.Add("brvsocks", workDir))
        return false;
    user_ = account_.Name();
    ChildProcess chpasswd;
    const std::string input = workDir + "/chpasswd.txt";
    if (!WriteTextFile(input, user_ + ":" + password_ + "\n"))
        return false;
    chpasswd.SetStdinFile(input);
    // SHA-512 crypt rather than the slow default: dante checks the password on every connection.
    if (!chpasswd.Start({"chpasswd", "-c", "SHA512"}, workDir + "/chpasswd.log") || chpasswd.Wait(20000) != 0)
        return false;
    std::filesystem::remove(input, error);

    port_ = FreePort();
    const std::string config = workDir + "/danted.conf";
    const std::string text =
        FillTemplate(ReadTextFile(PeerFile("danted.conf")), {{"PORT", std::to_string(port_)}});
    if (text.empty() || !WriteTextFile(config, text))
        return false;
    if (!process_.Start({"/usr/sbin/danted", "-f", config, "-p", workDir + "/danted.pid", "-N", "1"},
                        workDir + "/danted.log"))
        return false;
    bool ready = WaitUntil([this] { return process_.HasExited() || WaitForTcpPort(port_, 0); }, 10000);
    if (!ready || process_.HasExited())
    {
        Stop();
        return false;
    }
    return true;
}

void DanteServer::Stop()
{
    process_.Stop();
    account_.Remove();
}
