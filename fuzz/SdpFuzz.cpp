// The SDP reader and negotiator on offers from outside: whatever offer reads, the answer made to
// it reads back, carries only formats the offer has, and agrees on a stream with the offer.
#include "CodecManager.h"
#include "FuzzCheck.h"
#include "SdpNegotiator.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

sipua::CodecManager Codecs()
{
    sipua::CodecManager codecs;
    sipua::CodecInfo pcmu;
    pcmu.encodingName = "PCMU";
    pcmu.payloadType = 0;
    codecs.Register(pcmu);
    sipua::CodecInfo pcma;
    pcma.encodingName = "PCMA";
    pcma.payloadType = 8;
    codecs.Register(pcma);
    sipua::CodecInfo g722;
    g722.encodingName = "G722";
    g722.payloadType = 9;
    codecs.Register(g722);
    sipua::CodecInfo opus;
    opus.encodingName = "opus";
    opus.clockRate = 48000;
    opus.channels = 2;
    opus.payloadType = 96;
    opus.decoderFmtp = {{"useinbandfec", "1"}};
    codecs.Register(opus);
    return codecs;
}

bool Offered(const sipua::SdpAudio& offer, int payloadType)
{
    for (const sipua::SdpFormat& format : offer.formats)
    {
        if (format.payloadType == payloadType)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const sipua::CodecManager codecs = Codecs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    sipua::SdpAudio offer;
    if (sipua::ParseSdp(text, &offer) != sipua::kSuccess)
        return 0;

    sipua::MediaSocketInfo socket;
    socket.address = "127.0.0.1";
    socket.rtpPort = 40000;
    socket.rtcpPort = 40001;
    std::string answerText;
    int sipStatus = 0;
    if (sipua::CreateSdpAnswer(offer, codecs, socket, &answerText, &sipStatus) != sipua::kSuccess)
        return 0;
    sipua::SdpAudio answer;
    FUZZ_CHECK(sipua::ParseSdp(answerText, &answer) == sipua::kSuccess);
    FUZZ_CHECK(!answer.formats.empty());
    for (const sipua::SdpFormat& format : answer.formats)
    {
        if (format.payloadType != answer.telephoneEventPayload)
            FUZZ_CHECK(Offered(offer, format.payloadType));
    }
    sipua::StreamParams stream;
    if (sipua::NegotiatedStream(answer, offer, false, &stream) == sipua::kSuccess)
        FUZZ_CHECK(Offered(offer, stream.payloadType));
    return 0;
}
