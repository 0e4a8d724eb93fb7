// The media endpoint: mediastreamer2's factory with its sound cards, and the two codec sets
// (normal and feature-access-code) that the SDP offers are built from.
#pragma once

#include <mediastreamer2/msfactory.h>

#include <atomic>
#include <vector>

#include "CodecManager.h"
#include "StackStatus.h"

namespace sipua
{

// Whether G.729 offers use Annex B (voice activity detection, comfort noise). Default true.
extern std::atomic<bool> zel_use_vad_with_g729;
void zel_pjsua_call_use_vad_with_g729(int value);

class MediaEndpoint
{
public:
    // Creates the factory, registers the null sound card when no listed card can capture or none
    // can play, registers the codecs (G.711, then the speech-codec kit) and copies the normal set
    // into the FAC set.
    static MediaEndpoint* Create(Status* status);
    ~MediaEndpoint();

    MSFactory* Factory() const { return factory_; }
    bool UsesNullSoundCard() const { return nullCard_; }

    // Library lock held for the functions below.
    CodecManager& Codecs(bool fac) { return fac ? facCodecs_ : codecs_; }
    // The codec id "*" addresses every codec of the set.
    Status pjsua_codec_set_priority2(const std::string& id, unsigned priority, bool fac);
    // Codec parameters of the current settings (G.729's fmtp follows zel_use_vad_with_g729).
    void RefreshCodecParameters();

private:
    MediaEndpoint() = default;
    MSFactory* factory_ = nullptr;
    bool nullCard_ = false;
    CodecManager codecs_;
    CodecManager facCodecs_;
};

} // namespace sipua
