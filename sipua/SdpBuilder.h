// The local SDP offer of a call, built from one codec set.
#pragma once

#include <string>

#include "CodecManager.h"
#include "StackStatus.h"

namespace sipua
{

// Where a call slot's media arrives.
struct MediaSocketInfo
{
    int family = 4;      // 4 IPv4, 6 IPv6
    std::string address; // published RTP address
    unsigned rtpPort = 0;
    unsigned rtcpPort = 0;
};

// Builds the SDP of |streamCount| audio streams (one is used) from the enabled codecs of |codecs|
// in their priority order. Errors: kInvalidArgument (null argument or no stream), kTooMany (more
// than 64 codecs), kTooBig (an fmtp line over 159 characters), kAddressFamily.
Status pjmedia_endpt_create_sdp2(const CodecManager* codecs, unsigned streamCount,
                                 const MediaSocketInfo* socket, std::string* sdp);

} // namespace sipua
