// The RTP end of a far end whose signalling a sipp scenario speaks: a UDP socket on 127.0.0.1
// that keeps the payloads it receives and sends each packet back to where it came from, under an
// SSRC of its own, so that the user agent hears its own sound. Given payloads of its own, it puts
// each in place of one echoed packet's payload (same sequence number and timestamp), one every
// few packets, and counts those it sent; or rewrites the mode request of what it echoes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "FreePort.h"

class RtpEchoPeer
{
public:
    static constexpr int kHeader = 12;

    RtpEchoPeer()
    {
        fd_ = BoundUdpPair(&port_);
        if (port_)
            thread_ = std::thread([this] { Run(); });
    }

    ~RtpEchoPeer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (port_)
            close(fd_);
    }

    RtpEchoPeer(const RtpEchoPeer&) = delete;
    RtpEchoPeer& operator=(const RtpEchoPeer&) = delete;

    int Port() const { return port_; }

    // From now on, every |every|-th echoed packet carries the next of |payloads| instead.
    void Inject(std::vector<std::vector<std::uint8_t>> payloads, int every)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        injected_ = std::move(payloads);
        next_ = 0;
        every_ = every;
    }
    // From now on the echoed packets ask for AMR mode |cmr| (their first four payload bits, in
    // either layout); -1 leaves them as they came.
    void RequestMode(int cmr)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        cmr_ = cmr;
    }
    // How many of the given payloads went out.
    std::size_t Injected()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return next_;
    }
    // The payloads of the RTP packets received so far (at most the first 2000).
    std::vector<std::vector<std::uint8_t>> Received()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }

private:
    void Run()
    {
        std::uint8_t packet[2048];
        long count = 0;
        while (!stop_)
        {
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t size =
                recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (size < kHeader || (packet[0] & 0xC0) != 0x80)
                continue;
            std::vector<std::uint8_t> echo(packet, packet + size);
            {
                std::lock_guard<std::mutex> guard(mutex_);
                if (received_.size() < 2000)
                    received_.emplace_back(packet + kHeader, packet + size);
                if (cmr_ >= 0 && echo.size() > kHeader)
                    echo[kHeader] = static_cast<std::uint8_t>((cmr_ << 4) | (echo[kHeader] & 0x0F));
                if (every_ > 0 && next_ < injected_.size() && ++count % every_ == 0)
                {
                    echo.resize(kHeader);
                    echo.insert(echo.end(), injected_[next_].begin(), injected_[next_].end());
                    ++next_;
                }
            }
            const std::uint8_t ssrc[4] = {0x5A, 0x17, 0x3E, 0x01};
            std::copy(ssrc, ssrc + 4, echo.begin() + 8);
            sendto(fd_, echo.data(), echo.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> received_;
    std::vector<std::vector<std::uint8_t>> injected_;
    std::size_t next_ = 0;
    int every_ = 0;
    int cmr_ = -1;
};
