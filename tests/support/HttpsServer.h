#pragma once

#include "ChildProcess.h"

#include <string>
#include <utility>
#include <vector>

// A scripted web server on 127.0.0.1 (python3's http.server behind the test CA's
// certificate, or plain HTTP): tests set the response of each method and path and
// read back every request it received, with headers and body.
class HttpsServer
{
public:
    struct Response
    {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        int delayMs = 0;
        // Close the connection without answering.
        bool dropConnection = false;
        // When set, a request without exactly this Authorization header gets a 401 with the
        // WWW-Authenticate headers above (a Basic challenge when none is given).
        std::string authorization;
        // When set, a SOAP "GetDigestPassword" request is answered with the MD5 digest response
        // that this password gives for its challenge values (other requests get the body).
        std::string digestPassword;
        // When set, the body goes out this many bytes at a time, with the pause between pieces.
        int chunkSize = 0;
        int chunkDelayMs = 0;
        // No Content-Length: the connection closes after the body.
        bool omitContentLength = false;
        // The connection closes after the body: with a larger Content-Length header above, the
        // body arrives cut short (without this, the transfer stalls).
        bool closeAfterBody = false;
        // The account's digest user name that the service computes that response with; empty:
        // the request's "SIPIdentity" (the user part the client sends).
        std::string digestUser;
    };

    struct Request
    {
        std::string method;
        std::string target; // path with query
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The first header of that name (case-insensitive); empty when absent.
        std::string Header(const std::string& name) const;
    };

    HttpsServer() = default;
    ~HttpsServer() { Stop(); }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // tls: serve HTTPS with the CA's server certificate (caDir as for KamailioServer:
    // created when empty, WORKDIR/ca when not given). Waits until it accepts connections.
    bool Start(const std::string& workDir, bool tls = true, const std::string& caDir = "");
    void Stop() { process_.Stop(); }

    // The answer to `method` ("GET", "POST", or "*" for any) on `target`; a target
    // without a query also matches requests that have one.
    bool SetResponse(const std::string& method, const std::string& target, const Response& response);
    std::vector<Request> Requests() const;

    int Port() const { return port_; }
    // "https://127.0.0.1:PORT" (or http://).
    std::string BaseUrl() const;
    std::string CaCertPath() const { return caCertPath_; }
    pid_t Pid() const { return process_.Pid(); }
    std::string LogText() const { return process_.LogText(); }

private:
    ChildProcess process_;
    std::string workDir_;
    bool tls_ = true;
    int port_ = 0;
    std::string caCertPath_;
};
