#pragma once

#include "ChildProcess.h"

#include <string>
#include <vector>

// The scripted SOCKS5 proxy of tests/peers/socks5_fake.py on 127.0.0.1: scripted replies, every
// byte recorded, a UDP relay for UDP ASSOCIATE.
class FakeSocksServer
{
public:
    struct Options
    {
        std::string method = "0500"; // method selection, hex
        std::string auth = "0100";   // user/password reply, hex
        std::string reply = "relay"; // request reply, hex, or "relay" for a working relay
        bool split = false;          // replies byte by byte
    };

    FakeSocksServer() = default;
    ~FakeSocksServer() { Stop(); }
    FakeSocksServer(const FakeSocksServer&) = delete;
    FakeSocksServer& operator=(const FakeSocksServer&) = delete;

    bool Start(const Options& options, const std::string& workDir);
    void Stop() { process_.Stop(); }

    int Port() const { return port_; }
    // The record's lines: "C <hex>" client bytes per read, "S <hex>" replies, "U <port> <hex>"
    // datagrams at the relay with their source port.
    std::vector<std::string> Record() const;
    // Everything the clients sent on their control connections, as one hex text.
    std::string ClientBytes() const;
    // Datagrams to send from the relay to the associated client, each as hex.
    bool Inject(const std::vector<std::string>& datagrams) const;
    // The same, only from the relay of the association that announced |announcedPort|.
    bool InjectTo(int announcedPort, const std::vector<std::string>& datagrams) const;

private:
    bool WriteInjection(const std::string& file, const std::vector<std::string>& datagrams) const;

    ChildProcess process_;
    int port_ = 0;
    std::string workDir_;
};
