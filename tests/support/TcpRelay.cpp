#include "TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "FreePort.h"

namespace
{

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

bool TcpRelay::Start(int serverPort)
{
    serverPort_ = serverPort;
    for (int attempt = 0; attempt < 20 && listenFd_ < 0; ++attempt)
    {
        int port = FreePort();
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = LoopbackAddress(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0)
        {
            listenFd_ = fd;
            port_ = port;
        }
        else
        {
            ::close(fd);
        }
    }
    if (listenFd_ < 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0)
        return false;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TcpRelay::Stop()
{
    if (!running_.exchange(false))
        return;
    char byte = 0;
    (void)!::write(wakeFds_[1], &byte, 1);
    thread_.join();
    CloseConnection();
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
}

bool TcpRelay::InjectToClient(const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(mutex_);
    return clientFd_ >= 0 && WriteAll(clientFd_, bytes.data(), bytes.size());
}

std::string TcpRelay::FromClient() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return fromClient_;
}

void TcpRelay::CloseConnection()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (clientFd_ >= 0)
        ::close(clientFd_);
    if (serverFd_ >= 0)
        ::close(serverFd_);
    clientFd_ = serverFd_ = -1;
}

// Relay thread: accepts, then copies bytes both ways until either side closes.
void TcpRelay::Run()
{
    char buffer[65536];
    while (running_)
    {
        pollfd fds[4] = {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> guard(mutex_);
            fds[2].fd = clientFd_;
            fds[3].fd = serverFd_;
        }
        if (::poll(fds, 4, 1000) <= 0)
            continue;
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN)
        {
            int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = LoopbackAddress(serverPort_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            {
                ::close(client);
                ::close(server);
                continue;
            }
            CloseConnection();
            std::lock_guard<std::mutex> guard(mutex_);
            clientFd_ = client;
            serverFd_ = server;
            fromClient_.clear();
            ++connections_;
            continue;
        }
        for (int side = 2; side < 4; ++side)
        {
            if (fds[side].fd < 0 || !(fds[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
            if (got <= 0)
            {
                CloseConnection();
                break;
            }
            std::lock_guard<std::mutex> guard(mutex_);
            if (side == 2)
                fromClient_.append(buffer, static_cast<std::size_t>(got));
            int to = side == 2 ? serverFd_ : clientFd_;
            if (to >= 0)
                WriteAll(to, buffer, static_cast<std::size_t>(got));
        }
    }
}
