// A sender of raw SIP bytes over UDP on 127.0.0.1, and the answers that come back to it: the
// hostile peer of the robustness tests and benchmarks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "FreePort.h"

class RawSipPeer
{
public:
    RawSipPeer()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = LoopbackAddress(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        int size = 1 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~RawSipPeer() { ::close(fd_); }
    RawSipPeer(const RawSipPeer&) = delete;
    RawSipPeer& operator=(const RawSipPeer&) = delete;

    int Port() const { return port_; }

    bool Send(const std::string& bytes, int toPort) const
    {
        sockaddr_in to = LoopbackAddress(toPort);
        return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }

    // A request of ours: |method| to the agent, Call-ID |callId|, its Via naming |transport| and
    // this peer's address with rport, optional To tag, extra header lines (each ending in CRLF)
    // and body; Content-Length as given (-1: the body's size).
    std::string Request(const std::string& method, const std::string& callId, const std::string& extra = "",
                        const std::string& body = "", const std::string& transport = "UDP",
                        const std::string& toTag = "", long contentLength = -1) const
    {
        std::string port = std::to_string(port_);
        return method + " sip:alice@127.0.0.1 SIP/2.0\r\n" + "Via: SIP/2.0/" + transport +
               " 127.0.0.1:" + port + ";branch=z9hG4bK" + callId + ";rport\r\n" +
               "From: <sip:probe@127.0.0.1:" + port + ">;tag=f" + callId + "\r\n" +
               "To: <sip:alice@127.0.0.1>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\n" +
               "Call-ID: " + callId + "\r\n" + "CSeq: 1 " + method + "\r\n" + "Max-Forwards: 70\r\n" +
               "Contact: <sip:probe@127.0.0.1:" + port + ">\r\n" + extra + "Content-Length: " +
               std::to_string(contentLength < 0 ? static_cast<long>(body.size()) : contentLength) +
               "\r\n\r\n" + body;
    }

    // A fresh Call-ID for each request of a run.
    static std::string NewCallId(const std::string& prefix)
    {
        static std::atomic<int> counter{0};
        return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }

    // The status of the first final answer (or, with |provisional|, any answer) whose Call-ID is
    // |callId|, read within |timeoutMs|; 0 when none came. Other datagrams are dropped.
    int WaitAnswer(const std::string& callId, int timeoutMs, bool provisional = false,
                   std::string* text = nullptr) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[65536];
        for (;;)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return 0;
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0)
                continue;
            std::string answer(buffer, static_cast<std::size_t>(got));
            if (answer.compare(0, 8, "SIP/2.0 ") != 0 ||
                answer.find("Call-ID: " + callId + "\r\n") == std::string::npos)
                continue;
            int status = std::atoi(answer.c_str() + 8);
            if (status >= 200 || provisional)
            {
                if (text)
                    *text = answer;
                return status;
            }
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
};
