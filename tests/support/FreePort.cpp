#include "FreePort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int kLowest = 20000;
constexpr int kHighest = 32000;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binds a socket of |type| to 127.0.0.1:|port|: 0 with the socket in |*bound|, or the failure's
// errno.
int BindSocket(int type, int port, int* bound)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const sockaddr_in address = Loopback(port);
    const int error =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    if (error == 0)
        *bound = fd;
    else
        ::close(fd);
    return error;
}

// Binds a socket of |type| to 127.0.0.1:|port| and closes it again: 0, or the failure's errno.
int TryBind(int type, int port)
{
    int fd = -1;
    const int error = BindSocket(type, port, &fd);
    if (error == 0)
        ::close(fd);
    return error;
}

bool CanBind(int type, int port)
{
    return TryBind(type, port) == 0;
}

bool IsFree(int port)
{
    return CanBind(SOCK_STREAM, port) && CanBind(SOCK_DGRAM, port);
}

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::set<int>& HandedOut()
{
    static std::set<int> ports;
    return ports;
}

int RandomStart()
{
    static std::mt19937 generator(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    return std::uniform_int_distribution<int>(kLowest, kHighest)(generator) & ~1;
}

// The ports handed out by the test programs running at once: each program holds a write lock on
// the bytes of its ports in one file of the user's, which the kernel drops when the program ends,
// so that two programs never hand out the same port. -1 when the file cannot be opened: ports are
// then only checked to be free.
int ClaimFile()
{
    static const int fd = []
    {
        const std::string path = "/tmp/brevon-test-ports-" + std::to_string(::getuid());
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }();
    return fd;
}

// Sets (F_WRLCK) or drops (F_UNLCK) this program's claim on |count| ports from |first|: false when
// another program claims one of them.
bool SetClaim(int first, int count, short type)
{
    const int fd = ClaimFile();
    if (fd < 0)
        return true;
    struct flock range
    {
    };
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = first;
    range.l_len = count;
    return ::fcntl(fd, F_SETLK, &range) == 0;
}

bool BlockAvailable(int first, int count)
{
    for (int port = first; port < first + count; ++port)
    {
        if (HandedOut().count(port) != 0)
            return false;
    }
    if (!SetClaim(first, count, F_WRLCK))
        return false;
    for (int port = first; port < first + count; ++port)
    {
        if (!IsFree(port))
        {
            SetClaim(first, count, F_UNLCK);
            return false;
        }
    }
    return true;
}
} // namespace

int FreePortBlock(int count)
{
    std::lock_guard<std::mutex> guard(Lock());
    const int span = kHighest - kLowest;
    int start = RandomStart();
    for (int offset = 0; offset < span; offset += 2)
    {
        int first = kLowest + (start - kLowest + offset) % span;
        first &= ~1;
        if (first + count - 1 > kHighest)
            continue;
        if (BlockAvailable(first, count))
        {
            for (int port = first; port < first + count; ++port)
                HandedOut().insert(port);
            return first;
        }
    }
    throw std::runtime_error("FreePort: no free port block on 127.0.0.1");
}

int FreePort()
{
    return FreePortBlock(1);
}

int FreePortPair()
{
    return FreePortBlock(2);
}

bool SendUdpDatagram(int port, const std::string& datagram)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = Loopback(port);
    const ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    return sent == static_cast<ssize_t>(datagram.size());
}

bool UdpPortTaken(int port)
{
    return TryBind(SOCK_DGRAM, port) == EADDRINUSE;
}

int BoundUdpPair(int* port)
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const int candidate = FreePortPair();
        int fd = -1;
        if (BindSocket(SOCK_DGRAM, candidate, &fd) == 0)
        {
            *port = candidate;
            return fd;
        }
    }
    *port = 0;
    return -1;
}

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool StartOnFreePorts(const std::function<bool()>& start, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (start())
            return true;
    }
    return false;
}
