// A UDP socket on 127.0.0.1 that stands in for a far end's RTP port: a thread stamps every
// RTP packet's arrival, so a test can count what the user agent sent in a window of time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "FreePort.h"

class RtpSink
{
public:
    using Clock = std::chrono::steady_clock;

    RtpSink()
    {
        fd_ = BoundUdpPair(&port_);
        if (port_)
            thread_ = std::thread([this] { Run(); });
    }

    ~RtpSink()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (port_)
            close(fd_);
    }

    RtpSink(const RtpSink&) = delete;
    RtpSink& operator=(const RtpSink&) = delete;

    int Port() const { return port_; }

    // RTP packets that arrived in [from, to).
    int Count(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return static_cast<int>(std::count_if(arrivals_.begin(), arrivals_.end(),
                                              [&](Clock::time_point t) { return t >= from && t < to; }));
    }

    // RTP packets per second in [from, to).
    double Rate(Clock::time_point from, Clock::time_point to)
    {
        double seconds = std::chrono::duration<double>(to - from).count();
        return seconds > 0 ? Count(from, to) / seconds : 0.0;
    }

private:
    void Run()
    {
        char buffer[2048];
        while (!stop_)
        {
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0)
                continue;
            // RTP version 2 only: a muted sender still sends STUN keep-alives.
            ssize_t size = recv(fd_, buffer, sizeof buffer, 0);
            if (size >= 12 && (static_cast<unsigned char>(buffer[0]) & 0xC0) == 0x80)
            {
                std::lock_guard<std::mutex> guard(mutex_);
                arrivals_.push_back(Clock::now());
            }
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Clock::time_point> arrivals_;
};
