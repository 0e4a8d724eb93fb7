// Sends a call's RFC 2833 digits one after the other: the RTP sender carries one telephone event
// at a time, so each digit waits for its predecessor's slot (on time and pause) on the stack's
// main loop. Every function runs on the stack thread or with the library lock held.
#pragma once

#include <belle-sip/belle-sip.h>

#include <functional>
#include <string>

#include "SipStack.h"

namespace sipua
{

class DtmfSender
{
public:
    // |send| puts one digit on the wire; false drops the digits still queued.
    DtmfSender(SipStack& stack, std::function<bool(char)> send);
    ~DtmfSender();
    DtmfSender(const DtmfSender&) = delete;
    DtmfSender& operator=(const DtmfSender&) = delete;

    // The first digit goes at once when nothing is queued; false when it could not be sent.
    bool Send(const std::string& digits);

    static constexpr unsigned kDigitPeriodMs = 400; // 320 ms event, 80 ms pause

private:
    static int OnTimer(void* self, unsigned events);
    bool SendNext();

    SipStack& stack_;
    std::function<bool(char)> send_;
    std::string queue_;
    belle_sip_source_t* timer_ = nullptr;
};

} // namespace sipua
