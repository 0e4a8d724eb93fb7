#pragma once

#include "ChildProcess.h"

#include <string>
#include <utility>
#include <vector>

// kamailio on 127.0.0.1 (or another loopback address) as the registrar and proxy of the SIP tests, or as a
// failing peer for failover tests. Configuration, user table and runtime files live in the work folder; the
// listen ports are picked free (UDP and TCP share one port).
class KamailioServer
{
public:
    struct Options
    {
        std::vector<std::pair<std::string, std::string>> users; // user, password
        std::string domain = "sip.test";
        // The loopback address kamailio listens on.
        std::string address = "127.0.0.1";
        // Registrar: digest authentication (401 for REGISTER, 407 for initial requests
        // from local users), location lookup and relay. Reply503: every request gets
        // "503 Service Unavailable" with Retry-After. Drop: every request is dropped.
        enum class Mode
        {
            Registrar,
            Reply503,
            Drop
        } mode = Mode::Registrar;
        bool tls = false;
        // Folder of a TestCertificateAuthority. When it holds none yet, one is created
        // there; when empty, WORKDIR/ca is used.
        std::string caDir;
        // Certificate and key that replace the CA's default server certificate.
        std::string tlsCertPath;
        std::string tlsKeyPath;
        int retryAfterSeconds = 30;
        // "host:port" of an application server: after authentication, requests with a
        // Centrex-Service header or "Event: as-feature-event", and SUBSCRIBEs with
        // "Event: message-summary", are record-routed to it.
        std::string applicationServer;
        // Presence server of the "dialog" package (RFC 4235): the dialogs of INVITEs it relays
        // are published to itself and told to watchers, a dummy terminated dialog while none.
        bool presence = false;
        // "host:port" where requests for users without a registration go (presence mode).
        std::string fallback;
    };

    // One "BREVON-REQ" line of the log: a request as kamailio received it.
    struct Request
    {
        double time = 0;       // seconds since the epoch, microsecond resolution
        std::string method;    // REGISTER, INVITE, ...
        std::string transport; // udp, tcp, tls
        int sourcePort = 0;
        std::string fromUser;
        std::string toUser;
        std::string callId;
        int expires = -1;        // Expires header, -1 when absent
        int contactExpires = -1; // expires parameter of the Contact, -1 when absent
        std::string contact;     // the Contact header's value, empty when absent
    };

    KamailioServer() = default;
    ~KamailioServer() { Stop(); }
    KamailioServer(const KamailioServer&) = delete;
    KamailioServer& operator=(const KamailioServer&) = delete;

    // Writes the configuration, starts kamailio and waits until it answers over UDP (and
    // accepts TCP and TLS connections). False on any failure; the reason is in LogText().
    bool Start(const Options& options, const std::string& workDir);
    void Stop();

    int UdpPort() const { return udpPort_; }
    int TcpPort() const { return tcpPort_; }
    int TlsPort() const { return tlsPort_; }
    // The CA certificate clients must trust for TLS (empty without TLS).
    std::string CaCertPath() const { return caCertPath_; }
    pid_t Pid() const { return process_.Pid(); }

    std::string LogText() const { return process_.LogText(); }
    std::vector<Request> Requests() const;
    std::vector<Request> Requests(const std::string& method) const;

private:
    bool WriteUsers(const std::string& dbDir) const;
    // An SQLite file with kamailio's standard and presence tables (sqlite3 reads the schemas).
    static bool CreatePresenceDatabase(const std::string& path);
    bool PrepareTls(const std::string& workDir);
    // One attempt: new free ports, the configuration written for them, kamailio started and answering.
    bool StartOnce(const std::string& workDir, const std::string& dbDir, const std::string& runDir);
    bool AnswersOverUdp() const;

    Options options_;
    ChildProcess process_;
    int udpPort_ = 0;
    int tcpPort_ = 0;
    int tlsPort_ = 0;
    std::string caCertPath_;
    std::string tlsCertPath_;
    std::string tlsKeyPath_;
};
