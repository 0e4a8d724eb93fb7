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
    // The record's lines: "C <n> <hex>" client bytes per read and "S <n> <hex>" replies of control
    // connection n (numbered from 1 as accepted; the lines of connections served at the same time
    // interleave), "U <port> <hex>" datagrams at the relay with their source port.
    std::vector<std::string> Record() const;
    // What the client sent on each control connection, one hex text each, in the order accepted.
    std::vector<std::string> ClientConnections() const;
    // What the proxy replied on each control connection, the same way.
    std::vector<std::string> ReplyConnections() const;
    // Whether the client sent these bytes (hex), in one piece, on one of the control connections.
    bool ClientSent(const std::string& hex) const;
    // Datagrams to send from the relay to the associated client, each as hex.
    bool Inject(const std::vector<std::string>& datagrams) const;
    // The same, only from the relay of the association that announced |announcedPort|.
    bool InjectTo(int announcedPort, const std::vector<std::string>& datagrams) const;

private:
    // The bytes of the record's lines of one kind ("C" or "S"), joined per connection.
    std::vector<std::string> Connections(const std::string& kind) const;
    bool WriteInjection(const std::string& file, const std::vector<std::string>& datagrams) const;

    ChildProcess process_;
    int port_ = 0;
    std::string workDir_;
};
