#include "SdpNegotiator.h"

#include <belle-sip/belle-sdp.h>
#include <belle-sip/belle-sip.h>

#include <cctype>
#include <cstdlib>

#include "AmrParameters.h"

namespace sipua
{

namespace
{

const char* DirectionName(MediaDirection direction)
{
    switch (direction)
    {
    case MediaDirection::None:
        return "inactive";
    case MediaDirection::Encoding:
        return "sendonly";
    case MediaDirection::Decoding:
        return "recvonly";
    default:
        return "sendrecv";
    }
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The direction an answer takes to an offer that wants |offered|.
MediaDirection AnswerDirection(MediaDirection offered)
{
    switch (offered)
    {
    case MediaDirection::Encoding:
        return MediaDirection::Decoding;
    case MediaDirection::Decoding:
        return MediaDirection::Encoding;
    default:
        return offered;
    }
}

// What this side does: it sends when both its SDP and the peer's allow it, and likewise receives.
MediaDirection AgreedDirection(MediaDirection local, MediaDirection remote)
{
    auto bits = [](MediaDirection direction) { return static_cast<int>(direction); };
    int send = bits(MediaDirection::Encoding);
    int receive = bits(MediaDirection::Decoding);
    int agreed = 0;
    if ((bits(local) & send) && (bits(remote) & receive))
        agreed |= send;
    if ((bits(local) & receive) && (bits(remote) & send))
        agreed |= receive;
    return static_cast<MediaDirection>(agreed);
}

void SetDirection(std::string* sdp, MediaDirection direction)
{
    std::size_t at = sdp->find("a=sendrecv\r\n");
    if (at != std::string::npos)
        sdp->replace(at, 10, std::string("a=") + DirectionName(direction));
}

// Static payload types that need no rtpmap.
bool StaticFormat(int payloadType, SdpFormat* format)
{
    switch (payloadType)
    {
    case 0:
        *format = {0, "PCMU", 8000, {}};
        return true;
    case 8:
        *format = {8, "PCMA", 8000, {}};
        return true;
    case 18:
        *format = {18, "G729", 8000, {}};
        return true;
    case 9:
        *format = {9, "G722", 8000, {}};
        return true;
    default:
        return false;
    }
}

} // namespace

Status ParseSdp(const std::string& text, SdpAudio* audio)
{
    belle_sdp_session_description_t* session = belle_sdp_session_description_parse(text.c_str());
    if (!session)
        return kInvalidArgument;
    belle_sip_object_ref(session);
    Status status = kInvalidArgument;
    std::string sessionAddress;
    if (belle_sdp_connection_t* connection = belle_sdp_session_description_get_connection(session))
        sessionAddress = belle_sdp_connection_get_address(connection);
    MediaDirection sessionDirection = MediaDirection::Both;
    for (MediaDirection direction :
         {MediaDirection::None, MediaDirection::Encoding, MediaDirection::Decoding})
    {
        if (belle_sdp_session_description_get_attribute(session, DirectionName(direction)))
            sessionDirection = direction;
    }
    for (const belle_sip_list_t* item = belle_sdp_session_description_get_media_descriptions(session); item;
         item = item->next)
    {
        auto* description = static_cast<belle_sdp_media_description_t*>(item->data);
        belle_sdp_media_t* media = belle_sdp_media_description_get_media(description);
        if (!media || std::string(belle_sdp_media_get_media_type(media)) != "audio")
            continue;
        *audio = SdpAudio{};
        audio->port = belle_sdp_media_get_media_port(media);
        audio->address = sessionAddress;
        if (belle_sdp_connection_t* connection = belle_sdp_media_description_get_connection(description))
            audio->address = belle_sdp_connection_get_address(connection);
        if (const char* rtcp = belle_sdp_media_description_get_attribute_value(description, "rtcp"))
            audio->rtcpPort = std::atoi(rtcp);
        audio->direction = sessionDirection;
        for (MediaDirection direction :
             {MediaDirection::None, MediaDirection::Encoding, MediaDirection::Decoding, MediaDirection::Both})
        {
            if (belle_sdp_media_description_get_attribute(description, DirectionName(direction)))
                audio->direction = direction;
        }
        // A held stream of RFC 2543 style: connection address 0.0.0.0.
        if (audio->address == "0.0.0.0" && audio->direction == MediaDirection::Both)
            audio->direction = MediaDirection::None;
        for (const belle_sip_list_t* pt = belle_sdp_media_get_media_formats(media); pt; pt = pt->next)
        {
            SdpFormat format;
            format.payloadType = BELLE_SIP_POINTER_TO_INT(pt->data);
            bool known = StaticFormat(format.payloadType, &format);
            for (const belle_sip_list_t* a = belle_sdp_media_description_get_attributes(description); a;
                 a = a->next)
            {
                auto* attribute = static_cast<belle_sdp_attribute_t*>(a->data);
                std::string name = belle_sdp_attribute_get_name(attribute);
                const char* value = belle_sdp_attribute_get_value(attribute);
                if ((name != "rtpmap" && name != "fmtp") || !value || std::atoi(value) != format.payloadType)
                    continue;
                std::string map = value;
                if (name == "fmtp")
                {
                    std::size_t space = map.find(' ');
                    format.fmtp = space == std::string::npos ? std::string() : map.substr(space + 1);
                    continue;
                }
                std::size_t space = map.find(' ');
                std::size_t slash = map.find('/', space);
                if (space == std::string::npos)
                    continue;
                format.encoding = Upper(map.substr(
                    space + 1, slash == std::string::npos ? std::string::npos : slash - space - 1));
                format.clockRate = slash == std::string::npos ? 8000 : std::atoi(map.c_str() + slash + 1);
                known = true;
            }
            if (!known)
                continue;
            if (format.encoding == "TELEPHONE-EVENT")
                audio->telephoneEventPayload = format.payloadType;
            else
                audio->formats.push_back(format);
        }
        status = kSuccess;
        break;
    }
    belle_sip_object_unref(session);
    return status;
}

Status CreateSdpOffer(const CodecManager& codecs, const MediaSocketInfo& socket, MediaDirection direction,
                      std::string* sdp)
{
    Status status = pjmedia_endpt_create_sdp2(&codecs, 1, &socket, sdp);
    if (status == kSuccess)
        SetDirection(sdp, direction);
    return status;
}

Status CreateSdpAnswer(const SdpAudio& offer, const CodecManager& codecs, const MediaSocketInfo& socket,
                       std::string* sdp, int* sipStatus)
{
    CodecManager answer;
    for (const SdpFormat& format : offer.formats)
    {
        for (const CodecInfo& codec : codecs.Codecs())
        {
            if (codec.priority == 0 || Upper(codec.encodingName) != format.encoding ||
                codec.clockRate != static_cast<unsigned>(format.clockRate))
                continue;
            CodecInfo chosen = codec;
            chosen.payloadType = format.payloadType;
            chosen.priority = CodecManager::kNormalPriority;
            amr::Band band;
            if (amr::BandOf(codec.encodingName, &band))
            {
                // One of the offered layouts is answered, with its own parameters.
                if (amr::PreferredFormat(offer.formats, codec) != &format)
                    break;
                chosen.decoderFmtp = amr::AnswerFmtp(band, format.fmtp);
            }
            answer.Register(chosen);
            break;
        }
    }
    if (answer.Codecs().empty())
    {
        *sipStatus = 488;
        return kNotFound;
    }
    Status status = pjmedia_endpt_create_sdp2(&answer, 1, &socket, sdp);
    if (status != kSuccess)
    {
        *sipStatus = 500;
        return status;
    }
    if (offer.telephoneEventPayload < 0)
    {
        // Only what was offered is answered: drop the telephone-event entry.
        for (const char* line : {"a=rtpmap:101 telephone-event/8000\r\n", "a=fmtp:101 0-15\r\n"})
        {
            std::size_t at = sdp->find(line);
            if (at != std::string::npos)
                sdp->erase(at, std::char_traits<char>::length(line));
        }
        std::size_t at = sdp->find(" 101\r\n");
        if (at != std::string::npos)
            sdp->erase(at, 4);
    }
    else if (offer.telephoneEventPayload != 101)
    {
        std::string pt = std::to_string(offer.telephoneEventPayload);
        for (const char* from : {" 101\r\n", "rtpmap:101 ", "fmtp:101 "})
        {
            std::string text = from;
            std::size_t at = sdp->find(text);
            if (at != std::string::npos)
                sdp->replace(at, text.size(), std::string(text).replace(text.find("101"), 3, pt));
        }
    }
    SetDirection(sdp, AnswerDirection(offer.direction));
    *sipStatus = 200;
    return kSuccess;
}

Status NegotiatedStream(const SdpAudio& local, const SdpAudio& remote, bool localIsOffer,
                        StreamParams* params)
{
    const SdpAudio& answer = localIsOffer ? remote : local;
    const SdpAudio& offer = localIsOffer ? local : remote;
    for (const SdpFormat& format : answer.formats)
    {
        // The offered format the answer took: the one of its payload type, else the first alike.
        const SdpFormat* taken = nullptr;
        for (const SdpFormat& offered : offer.formats)
        {
            if (offered.encoding == format.encoding && offered.clockRate == format.clockRate &&
                (!taken ||
                 (offered.payloadType == format.payloadType && taken->payloadType != format.payloadType)))
                taken = &offered;
        }
        if (taken)
        {
            const SdpFormat& offered = *taken;
            params->remoteAddress = remote.address;
            params->remotePort = remote.port;
            params->remoteRtcpPort = remote.rtcpPort;
            params->payloadType = format.payloadType;
            params->encoding = format.encoding;
            params->clockRate = format.clockRate;
            params->encoderFmtp = (localIsOffer ? format : offered).fmtp;
            params->decoderFmtp = (localIsOffer ? offered : format).fmtp;
            amr::Band band;
            if (amr::BandOf(format.encoding, &band))
            {
                params->encoderFmtp = amr::WithAnswerLayout(band, params->encoderFmtp, format.fmtp);
                params->decoderFmtp = amr::WithAnswerLayout(band, params->decoderFmtp, format.fmtp);
            }
            params->telephoneEventPayload = remote.telephoneEventPayload;
            params->direction = AgreedDirection(local.direction, remote.direction);
            return kSuccess;
        }
    }
    return kNotFound;
}

} // namespace sipua
