// The transport under a call slot's RTP session: made by the media-transport creation hook of
// the transport configuration, started and stopped with the slot's media, destroyed with the slot.
#pragma once

#include <ortp/ortp.h>

#include "StackStatus.h"

namespace sipua
{

class MediaTransport
{
public:
    virtual ~MediaTransport() = default;
    // Media start and stop of the slot's stream (library lock held).
    virtual Status MediaStart() = 0;
    virtual Status MediaStop() = 0;
};

// The media-transport creation hook: a transport for |session|, whose RTP and RTCP sockets are
// bound to |rtpPort| and |rtpPort| + 1.
using MediaTransportHook = Status (*)(RtpSession* session, int rtpPort, MediaTransport** transport,
                                      void* data);

// The port from which the call slots' direct RTP sockets are searched: 15350, or the even port
// 1024..65000 in the environment variable BREVON_FIRST_RTP_PORT, so that programs that run side
// by side (the test programs) can each search a range of their own.
int FirstDirectRtpPort();

struct MediaTransportConfig
{
    int rtpPort = FirstDirectRtpPort();
    MediaTransportHook hook = nullptr; // null: the session's own UDP sockets
    void* hookData = nullptr;
};

} // namespace sipua
