#include "FakeSocksServer.h"

#include "FreePort.h"
#include "PeerFiles.h"
#include "WaitFor.h"

#include <filesystem>
#include <sstream>

bool FakeSocksServer::Start(const Options& options, const std::string& workDir)
{
    Stop();
    workDir_ = workDir;
    std::error_code error;
    std::filesystem::create_directories(workDir, error);
    std::filesystem::remove(workDir + "/record.txt", error);
    return StartOnFreePorts(
        [&]
        {
            port_ = FreePort();
            std::vector<std::string> argv = {"python3",  PeerFile("socks5_fake.py"),
                                             "--port",   std::to_string(port_),
                                             "--dir",    workDir,
                                             "--method", options.method,
                                             "--auth",   options.auth,
                                             "--reply",  options.reply,
                                             "--inject", workDir + "/inject.txt"};
            if (options.split)
                argv.push_back("--split");
            if (!process_.Start(argv, workDir + "/socks5_fake.log"))
                return false;
            if (WaitForLogLine(process_, "listening", 10000))
                return true;
            process_.Stop();
            return false;
        });
}

std::vector<std::string> FakeSocksServer::Record() const
{
    std::vector<std::string> lines;
    std::istringstream in(ReadTextFile(workDir_ + "/record.txt"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> FakeSocksServer::ClientConnections() const
{
    return Connections("C");
}

std::vector<std::string> FakeSocksServer::ReplyConnections() const
{
    return Connections("S");
}

std::vector<std::string> FakeSocksServer::Connections(const std::string& wanted) const
{
    std::vector<std::string> connections;
    for (const std::string& line : Record())
    {
        std::istringstream fields(line);
        std::string kind;
        std::size_t number = 0;
        std::string hex;
        if (!(fields >> kind >> number >> hex) || kind != wanted || number == 0)
            continue;
        if (connections.size() < number)
            connections.resize(number);
        connections[number - 1] += hex;
    }
    return connections;
}

bool FakeSocksServer::ClientSent(const std::string& hex) const
{
    for (const std::string& bytes : ClientConnections())
        if (bytes.find(hex) != std::string::npos)
            return true;
    return false;
}

bool FakeSocksServer::Inject(const std::vector<std::string>& datagrams) const
{
    return WriteInjection("inject.txt", datagrams);
}

bool FakeSocksServer::InjectTo(int announcedPort, const std::vector<std::string>& datagrams) const
{
    return WriteInjection("inject.txt." + std::to_string(announcedPort), datagrams);
}

bool FakeSocksServer::WriteInjection(const std::string& file, const std::vector<std::string>& datagrams) const
{
    std::string text;
    for (const std::string& datagram : datagrams)
        text += datagram + "\n";
    std::string path = workDir_ + "/" + file;
    return WriteTextFile(path + ".new", text) && std::rename((path + ".new").c_str(), path.c_str()) == 0;
}
