#include "KamailioServer.h"

#include "FreePort.h"
#include "PeerFiles.h"
#include "TestCertificateAuthority.h"
#include "WaitFor.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int kStartTimeoutMs = 10000;

// db_text separates columns with ':' and escapes with '\'.
std::string DbTextEscape(const std::string& value)
{
    std::string escaped;
    for (char c : value)
    {
        if (c == ':' || c == '\\')
            escaped += '\\';
        if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

std::string Field(const std::string& line, const std::string& name, const std::string& next)
{
    auto at = line.find(" " + name + "=");
    if (at == std::string::npos)
        return {};
    at += name.size() + 2;
    auto end = next.empty() ? std::string::npos : line.find(" " + next + "=", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

int ToInt(const std::string& text)
{
    try
    {
        return text.empty() || text == "<null>" ? -1 : std::stoi(text);
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

int ContactExpires(const std::string& contact)
{
    auto at = contact.find(";expires=");
    return at == std::string::npos ? -1 : ToInt(contact.substr(at + 9));
}
} // namespace

bool KamailioServer::Start(const Options& options, const std::string& workDir)
{
    Stop();
    options_ = options;
    std::error_code error;
    const std::string dbDir = workDir + "/db";
    const std::string runDir = workDir + "/run";
    std::filesystem::create_directories(dbDir, error);
    std::filesystem::create_directories(runDir, error);
    if (!WriteUsers(dbDir))
        return false;
    if (options.presence && !CreatePresenceDatabase(dbDir + "/presence.sqlite"))
        return false;

    caCertPath_.clear();
    if (options.tls && !PrepareTls(workDir))
        return false;

    return StartOnFreePorts([&] { return StartOnce(workDir, dbDir, runDir); });
}

bool KamailioServer::StartOnce(const std::string& workDir, const std::string& dbDir,
                               const std::string& runDir)
{
    const Options& options = options_;
    udpPort_ = FreePort();
    tcpPort_ = udpPort_;
    tlsPort_ = options.tls ? FreePort() : 0;

    const std::string config = workDir + "/kamailio.cfg";
    std::string text = FillTemplate(ReadTextFile(PeerFile("kamailio.cfg")),
                                    {{"DOMAIN", options.domain},
                                     {"ADDRESS", options.address},
                                     {"UDP_PORT", std::to_string(udpPort_)},
                                     {"TCP_PORT", std::to_string(tcpPort_)},
                                     {"TLS_PORT", std::to_string(tlsPort_)},
                                     {"DB_DIR", dbDir},
                                     {"RETRY_AFTER", std::to_string(options.retryAfterSeconds)},
                                     {"TLS_CERT", tlsCertPath_},
                                     {"TLS_KEY", tlsKeyPath_},
                                     {"TLS_CA", caCertPath_},
                                     {"AS_ADDRESS", options.applicationServer},
                                     {"PRESENCE_DB", dbDir + "/presence.sqlite"},
                                     {"FALLBACK", options.fallback}});
    if (text.empty() || !WriteTextFile(config, text))
        return false;

    std::vector<std::string> argv = {"kamailio", "-f", config, "-DD", "-E", "-Y",
                                     runDir,     "-m", "64",   "-M",  "8"};
    if (options.tls)
        argv.insert(argv.end(), {"-A", "WITH_TLS"});
    if (options.mode == Options::Mode::Reply503)
        argv.insert(argv.end(), {"-A", "MODE_503"});
    if (options.mode == Options::Mode::Drop)
        argv.insert(argv.end(), {"-A", "MODE_DROP"});
    if (!options.applicationServer.empty())
        argv.insert(argv.end(), {"-A", "WITH_AS"});
    if (options.presence)
        argv.insert(argv.end(), {"-A", "WITH_PRESENCE"});
    if (!process_.Start(argv, workDir + "/kamailio.log"))
        return false;

    bool ready = WaitUntil([this] { return AnswersOverUdp() || process_.HasExited(); }, kStartTimeoutMs) &&
                 !process_.HasExited() &&
                 WaitForTcpPort(tcpPort_, kStartTimeoutMs, options.address.c_str()) &&
                 (!options.tls || WaitForTcpPort(tlsPort_, kStartTimeoutMs, options.address.c_str()));
    if (!ready)
    {
        process_.Stop();
        return false;
    }
    return true;
}

void KamailioServer::Stop()
{
    process_.Stop();
}

bool KamailioServer::WriteUsers(const std::string& dbDir) const
{
    std::ostringstream table;
    table << "id(int,auto) username(string) domain(string) password(string) ha1(string,null) "
             "ha1b(string,null)\n";
    int id = 1;
    for (const auto& [user, password] : options_.users)
        table << id++ << ':' << DbTextEscape(user) << ':' << DbTextEscape(options_.domain) << ':'
              << DbTextEscape(password) << "::\n";
    return WriteTextFile(dbDir + "/version", "subscriber:7\n") &&
           WriteTextFile(dbDir + "/subscriber", table.str());
}

bool KamailioServer::CreatePresenceDatabase(const std::string& path)
{
    const std::string schemas = "/usr/share/kamailio/db_sqlite/";
    std::error_code error;
    std::filesystem::remove(path, error);
    const std::string command = "sqlite3 '" + path + "' < '" + schemas + "standard-create.sql' && sqlite3 '" +
                                path + "' < '" + schemas + "presence-create.sql'";
    return std::system(command.c_str()) == 0;
}

bool KamailioServer::PrepareTls(const std::string& workDir)
{
    const std::string caDir = options_.caDir.empty() ? workDir + "/ca" : options_.caDir;
    auto ca = TestCertificateAuthority::Load(caDir);
    if (!ca)
        ca = TestCertificateAuthority::Create(caDir);
    if (!ca)
        return false;
    caCertPath_ = ca->caCertPath;
    tlsCertPath_ = options_.tlsCertPath.empty() ? ca->serverChainPath : options_.tlsCertPath;
    tlsKeyPath_ = options_.tlsKeyPath.empty() ? ca->serverKeyPath : options_.tlsKeyPath;
    return true;
}

// Sends one OPTIONS with the harness's probe header and waits briefly for any answer.
bool KamailioServer::AnswersOverUdp() const
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    sockaddr_in server = local;
    server.sin_port = htons(static_cast<uint16_t>(udpPort_));
    if (::inet_pton(AF_INET, options_.address.c_str(), &server.sin_addr) != 1)
    {
        ::close(fd);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    {
        ::close(fd);
        return false;
    }
    const int port = ntohs(local.sin_port);
    std::ostringstream request;
    request << "OPTIONS sip:ping@127.0.0.1:" << udpPort_ << " SIP/2.0\r\n"
            << "Via: SIP/2.0/UDP 127.0.0.1:" << port << ";rport;branch=z9hG4bK-probe-" << port << "\r\n"
            << "Max-Forwards: 70\r\n"
            << "From: <sip:probe@127.0.0.1>;tag=probe" << port << "\r\n"
            << "To: <sip:ping@127.0.0.1>\r\n"
            << "Call-ID: probe-" << port << "@127.0.0.1\r\n"
            << "CSeq: 1 OPTIONS\r\n"
            << "X-Test-Ping: 1\r\n"
            << "Content-Length: 0\r\n\r\n";
    const std::string text = request.str();
    bool answered = false;
    if (::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server) ==
        static_cast<ssize_t>(text.size()))
    {
        pollfd waiting{fd, POLLIN, 0};
        char buffer[2048];
        answered = ::poll(&waiting, 1, 100) == 1 && ::recv(fd, buffer, sizeof buffer, 0) > 0;
    }
    ::close(fd);
    return answered;
}

std::vector<KamailioServer::Request> KamailioServer::Requests() const
{
    std::vector<Request> requests;
    std::istringstream log(LogText());
    std::string line;
    while (std::getline(log, line))
    {
        auto at = line.find("BREVON-REQ ");
        if (at == std::string::npos)
            continue;
        line = line.substr(at + 10);
        Request request;
        try
        {
            request.time = std::stod(Field(line, "t", "method"));
        }
        catch (const std::exception&)
        {
            continue;
        }
        request.method = Field(line, "method", "proto");
        request.transport = Field(line, "proto", "src");
        const std::string source = Field(line, "src", "from");
        auto colon = source.rfind(':');
        request.sourcePort = colon == std::string::npos ? 0 : ToInt(source.substr(colon + 1));
        request.fromUser = Field(line, "from", "to");
        request.toUser = Field(line, "to", "callid");
        request.callId = Field(line, "callid", "expires");
        request.expires = ToInt(Field(line, "expires", "contact"));
        request.contact = Field(line, "contact", "");
        if (request.contact == "<null>")
            request.contact.clear();
        request.contactExpires = ContactExpires(request.contact);
        requests.push_back(request);
    }
    return requests;
}

std::vector<KamailioServer::Request> KamailioServer::Requests(const std::string& method) const
{
    std::vector<Request> matching;
    for (const auto& request : Requests())
    {
        if (request.method == method)
            matching.push_back(request);
    }
    return matching;
}
