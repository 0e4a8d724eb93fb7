#include "WaitFor.h"

#include "ChildProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
bool TcpConnects(int port, const char* host)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1)
    {
        ::close(fd);
        return false;
    }
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}
} // namespace

bool WaitUntil(std::function<bool()> condition, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool WaitForTcpPort(int port, int timeoutMs, const char* host)
{
    return WaitUntil([port, host] { return TcpConnects(port, host); }, timeoutMs);
}

bool WaitForLogLine(const ChildProcess& process, const std::string& text, int timeoutMs)
{
    bool found = WaitUntil(
        [&] { return process.LogText().find(text) != std::string::npos || process.HasExited(); }, timeoutMs);
    return found && process.LogText().find(text) != std::string::npos;
}
