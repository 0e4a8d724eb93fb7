#include "SdpBuilder.h"

#include <ctime>

namespace sipua
{

namespace
{

constexpr unsigned long long kNtpEpochOffset = 2208988800ULL;
constexpr std::size_t kMaxFmtpLength = 159;
constexpr int kTelephoneEventPayload = 101;

} // namespace

Status pjmedia_endpt_create_sdp2(const CodecManager* codecs, unsigned streamCount,
                                 const MediaSocketInfo* socket, std::string* sdp)
{
    if (!codecs || !socket || !sdp || streamCount == 0)
        return kInvalidArgument;
    if (codecs->Codecs().size() > CodecManager::kMaxCodecs)
        return kTooMany;
    if (socket->family != 4 && socket->family != 6)
        return kAddressFamily;
    const char* addressType = socket->family == 4 ? "IP4" : "IP6";

    std::string payloads;
    std::string attributes;
    for (const CodecInfo& codec : codecs->Codecs())
    {
        if (codec.priority == 0)
            continue;
        std::string pt = std::to_string(codec.payloadType);
        payloads += " " + pt;
        // G.722 is announced with 8000 Hz, as RFC 3551 keeps it.
        unsigned rate = codec.payloadType == 9 ? 8000 : codec.clockRate;
        attributes += "a=rtpmap:" + pt + " " + codec.encodingName + "/" + std::to_string(rate);
        if (codec.channels > 1)
            attributes += "/" + std::to_string(codec.channels);
        attributes += "\r\n";
        if (!codec.decoderFmtp.empty())
        {
            std::string fmtp;
            for (const auto& [name, value] : codec.decoderFmtp)
            {
                if (!fmtp.empty())
                    fmtp += ";";
                fmtp += name.empty() ? value : name + "=" + value;
            }
            std::string line = "a=fmtp:" + pt + " " + fmtp;
            if (line.size() > kMaxFmtpLength)
                return kTooBig;
            attributes += line + "\r\n";
        }
    }
    payloads += " " + std::to_string(kTelephoneEventPayload);
    attributes += "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n";

    unsigned long long session = static_cast<unsigned long long>(std::time(nullptr)) + kNtpEpochOffset;
    std::string text;
    text += "v=0\r\n";
    text += "o=- " + std::to_string(session) + " " + std::to_string(session) + " IN " + addressType + " " +
            socket->address + "\r\n";
    text += "s=zel_media\r\n";
    text += std::string("c=IN ") + addressType + " " + socket->address + "\r\n";
    text += "t=0 0\r\n";
    text += "m=audio " + std::to_string(socket->rtpPort) + " RTP/AVP" + payloads + "\r\n";
    if (socket->rtcpPort != 0 && socket->rtcpPort != socket->rtpPort + 1)
        text += "a=rtcp:" + std::to_string(socket->rtcpPort) + "\r\n";
    text += attributes;
    text += "a=sendrecv\r\n";
    *sdp = text;
    return kSuccess;
}

} // namespace sipua
