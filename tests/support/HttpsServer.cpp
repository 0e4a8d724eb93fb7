#include "HttpsServer.h"

#include "FreePort.h"
#include "PeerFiles.h"
#include "TestCertificateAuthority.h"
#include "WaitFor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>

namespace
{
// Same key as https_server.py: the hex encoding of "METHOD TARGET".
std::string ResponseKey(const std::string& method, const std::string& target)
{
    const std::string text = method + " " + target;
    std::string hex;
    char digits[3];
    for (unsigned char c : text)
    {
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

HttpsServer::Request ParseRequest(const std::string& text)
{
    HttpsServer::Request request;
    auto end = text.find("\r\n\r\n");
    const std::string head = text.substr(0, end);
    request.body = end == std::string::npos ? std::string() : text.substr(end + 4);
    size_t start = 0;
    bool first = true;
    while (start < head.size())
    {
        auto lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        start = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        if (first)
        {
            first = false;
            auto space = line.find(' ');
            auto second = line.find(' ', space + 1);
            request.method = line.substr(0, space);
            request.target =
                line.substr(space + 1, second == std::string::npos ? std::string::npos : second - space - 1);
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto value = line.find_first_not_of(' ', colon + 1);
        request.headers.emplace_back(line.substr(0, colon),
                                     value == std::string::npos ? std::string() : line.substr(value));
    }
    return request;
}
} // namespace

std::string HttpsServer::Request::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
    {
        if (::strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}

bool HttpsServer::Start(const std::string& workDir, bool tls, const std::string& caDir)
{
    Stop();
    workDir_ = workDir;
    tls_ = tls;
    std::error_code error;
    std::filesystem::create_directories(workDir + "/responses", error);
    std::filesystem::create_directories(workDir + "/requests", error);
    std::vector<std::string> certificateArguments;
    caCertPath_.clear();
    if (tls)
    {
        const std::string folder = caDir.empty() ? workDir + "/ca" : caDir;
        auto ca = TestCertificateAuthority::Load(folder);
        if (!ca)
            ca = TestCertificateAuthority::Create(folder);
        if (!ca)
            return false;
        caCertPath_ = ca->caCertPath;
        certificateArguments = {"--cert", ca->serverChainPath, "--key", ca->serverKeyPath};
    }
    // A free port can be taken by a parallel test before the server binds it: the server says
    // which port it listens on once bound, and another port is tried when it could not bind. A
    // connection test alone could reach the other test's server.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        port_ = FreePort();
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         PeerFile("https_server.py"),
                                         "--port",
                                         std::to_string(port_),
                                         "--dir",
                                         workDir};
        argv.insert(argv.end(), certificateArguments.begin(), certificateArguments.end());
        const std::string log = workDir + "/https_server.log";
        const std::size_t logged = ReadTextFile(log).size();
        if (!process_.Start(argv, log))
            return false;
        const std::string line = "serving on 127.0.0.1:" + std::to_string(port_) + "\n";
        WaitUntil(
            [&] { return process_.HasExited() || ReadTextFile(log).find(line, logged) != std::string::npos; },
            10000);
        if (!process_.HasExited() && ReadTextFile(log).find(line, logged) != std::string::npos)
            return true;
        process_.Stop();
    }
    return false;
}

bool HttpsServer::SetResponse(const std::string& method, const std::string& target, const Response& response)
{
    const std::string folder = workDir_ + "/responses/" + ResponseKey(method, target);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string headers;
    for (const auto& [name, value] : response.headers)
        headers += name + ": " + value + "\n";
    // The status file is written last: the server ignores a response without one.
    return WriteTextFile(folder + "/headers", headers) && WriteTextFile(folder + "/body", response.body) &&
           WriteTextFile(folder + "/delay_ms", std::to_string(response.delayMs)) &&
           WriteTextFile(folder + "/authorization", response.authorization) &&
           WriteTextFile(folder + "/chunks",
                         std::to_string(response.chunkSize) + " " + std::to_string(response.chunkDelayMs)) &&
           (response.omitContentLength ? WriteTextFile(folder + "/no_length", "")
                                       : (std::filesystem::remove(folder + "/no_length", error), true)) &&
           (response.closeAfterBody ? WriteTextFile(folder + "/close_after", "")
                                    : (std::filesystem::remove(folder + "/close_after", error), true)) &&
           (response.digestPassword.empty()
                ? (std::filesystem::remove(folder + "/digest_password", error), true)
                : WriteTextFile(folder + "/digest_password", response.digestPassword)) &&
           WriteTextFile(folder + "/digest_user", response.digestUser) &&
           WriteTextFile(folder + "/status.tmp",
                         std::to_string(response.dropConnection ? 0 : response.status)) &&
           (std::filesystem::rename(folder + "/status.tmp", folder + "/status", error), !error);
}

std::vector<HttpsServer::Request> HttpsServer::Requests() const
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(workDir_ + "/requests", error))
    {
        if (entry.path().extension() == ".txt")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<Request> requests;
    for (const auto& file : files)
        requests.push_back(ParseRequest(ReadTextFile(file)));
    return requests;
}

std::string HttpsServer::BaseUrl() const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}
