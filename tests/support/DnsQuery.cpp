#include "DnsQuery.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::vector<uint8_t> BuildQuery(uint16_t id, const std::string& name)
{
    std::vector<uint8_t> packet = {
        static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    size_t start = 0;
    while (start <= name.size())
    {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        if (dot > start)
        {
            packet.push_back(static_cast<uint8_t>(dot - start));
            packet.insert(packet.end(), name.begin() + static_cast<long>(start),
                          name.begin() + static_cast<long>(dot));
        }
        start = dot + 1;
    }
    packet.insert(packet.end(), {0, 0, 1, 0, 1});
    return packet;
}

// Skips a possibly compressed name; false when it runs past the end.
bool SkipName(const std::vector<uint8_t>& packet, size_t* at)
{
    while (*at < packet.size())
    {
        uint8_t length = packet[*at];
        if ((length & 0xC0) == 0xC0)
        {
            *at += 2;
            return *at <= packet.size();
        }
        *at += 1;
        if (length == 0)
            return true;
        *at += length;
    }
    return false;
}

uint16_t Read16(const std::vector<uint8_t>& packet, size_t at)
{
    return static_cast<uint16_t>(packet[at] << 8 | packet[at + 1]);
}

std::optional<DnsAnswer> ParseAnswer(const std::vector<uint8_t>& packet, uint16_t id)
{
    if (packet.size() < 12 || Read16(packet, 0) != id || (packet[2] & 0x80) == 0)
        return std::nullopt;
    DnsAnswer answer;
    answer.rcode = packet[3] & 0x0F;
    const int questions = Read16(packet, 4);
    const int answers = Read16(packet, 6);
    size_t at = 12;
    for (int i = 0; i < questions; ++i)
    {
        if (!SkipName(packet, &at))
            return answer;
        at += 4;
    }
    for (int i = 0; i < answers; ++i)
    {
        if (!SkipName(packet, &at) || at + 10 > packet.size())
            return answer;
        const uint16_t type = Read16(packet, at);
        const uint16_t length = Read16(packet, at + 8);
        at += 10;
        if (at + length > packet.size())
            return answer;
        if (type == 1 && length == 4)
        {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &packet[at], text, sizeof text);
            answer.addresses.push_back(text);
        }
        at += length;
    }
    return answer;
}
} // namespace

std::optional<DnsAnswer> QueryDnsA(int port, const std::string& name, int timeoutMs)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto id = static_cast<uint16_t>(std::random_device{}());
    const std::vector<uint8_t> query = BuildQuery(id, name);
    std::optional<DnsAnswer> result;
    if (::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server) ==
        static_cast<ssize_t>(query.size()))
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!result)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) != 1)
                break;
            std::vector<uint8_t> packet(4096);
            ssize_t got = ::recv(fd, packet.data(), packet.size(), 0);
            if (got <= 0)
                break;
            packet.resize(static_cast<size_t>(got));
            result = ParseAnswer(packet, id);
        }
    }
    ::close(fd);
    return result;
}
