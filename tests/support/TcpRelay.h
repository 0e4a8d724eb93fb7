#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A TCP relay on 127.0.0.1 between a client (the agent under test) and a server (kamailio): it
// passes the bytes both ways, one connection at a time, and lets the test write bytes of its own
// to the client as if the server had sent them. What the client sent on each connection is kept.
class TcpRelay
{
public:
    TcpRelay() = default;
    ~TcpRelay() { Stop(); }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // Listens on a free port and relays every accepted connection to 127.0.0.1:serverPort.
    bool Start(int serverPort);
    void Stop();
    int Port() const { return port_; }

    // Connections accepted so far; the latest one is the one relayed.
    int Connections() const { return connections_.load(); }
    // Writes |bytes| to the client on the current connection; false when there is none.
    bool InjectToClient(const std::string& bytes);
    // Everything the client sent on the current connection.
    std::string FromClient() const;

private:
    void Run();
    void CloseConnection();

    int listenFd_ = -1;
    int port_ = 0;
    int serverPort_ = 0;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    int clientFd_ = -1; // guarded by mutex_
    int serverFd_ = -1;
    std::string fromClient_; // guarded by mutex_
};
