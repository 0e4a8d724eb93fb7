#include "MediaEndpoint.h"

#include <mediastreamer2/mssndcard.h>

#include "AmrCodecFilters.h"
#include "NullSoundCard.h"
#include "TestSoundCards.h"

namespace sipua
{

std::atomic<bool> zel_use_vad_with_g729{true};

void zel_pjsua_call_use_vad_with_g729(int value)
{
    zel_use_vad_with_g729 = value == 1;
}

namespace
{

constexpr int kG729PayloadType = 18;
constexpr int kAmrPayloadType = 96;
constexpr int kAmrWbPayloadType = 97;

// Whether a listed card has |capability| (ALSA lists its "default" card even when it can
// neither capture nor play, with no capability).
bool HasCard(MSSndCardManager* cards, unsigned capability)
{
    for (const bctbx_list_t* it = ms_snd_card_manager_get_list(cards); it; it = it->next)
    {
        if (static_cast<MSSndCard*>(it->data)->capabilities & capability)
            return true;
    }
    return false;
}

// Annex B follows zel_use_vad_with_g729; without it the offer says "annexb=no".
void ApplyG729Parameters(CodecManager& manager)
{
    std::vector<std::pair<std::string, std::string>> fmtp;
    if (!zel_use_vad_with_g729)
        fmtp.emplace_back("annexb", "no");
    manager.SetDecoderFmtp(kG729PayloadType, fmtp);
}

} // namespace

MediaEndpoint* MediaEndpoint::Create(Status* status)
{
    auto* endpoint = new MediaEndpoint();
    endpoint->factory_ = ms_factory_new();
    if (!endpoint->factory_)
    {
        delete endpoint;
        *status = kNoMemory;
        return nullptr;
    }
    // The built-in filters and cards only: mediastreamer2's plugins are video filters (and pull
    // in their own libraries), none of which a call of ours uses.
    ms_factory_init_voip(endpoint->factory_);
    MSSndCardManager* cards = ms_factory_get_snd_card_manager(endpoint->factory_);
    RegisterTestSoundCards(endpoint->factory_);
    if (!HasCard(cards, MS_SND_CARD_CAP_CAPTURE) || !HasCard(cards, MS_SND_CARD_CAP_PLAYBACK))
    {
        RegisterNullSoundCard(endpoint->factory_);
        // Registering a card type does not detect its cards.
        if (!FindNullSoundCard(endpoint->factory_))
            ms_snd_card_manager_reload(cards);
        endpoint->nullCard_ = true;
    }
    // G.711 first, then the speech-codec kit, as far as the media stack has them. AMR and AMR-WB
    // are offered octet-aligned.
    RegisterAmrFilters(endpoint->factory_);
    const CodecInfo candidates[] = {
        {"PCMU", 8000, 1, 0, CodecManager::kNormalPriority, {}},
        {"PCMA", 8000, 1, 8, CodecManager::kNormalPriority, {}},
        {"G729", 8000, 1, 18, CodecManager::kNormalPriority, {}},
        {"AMR", 8000, 1, kAmrPayloadType, CodecManager::kNormalPriority, {{"octet-align", "1"}}},
        {"AMR-WB", 16000, 1, kAmrWbPayloadType, CodecManager::kNormalPriority, {{"octet-align", "1"}}},
    };
    for (const CodecInfo& codec : candidates)
    {
        if (ms_factory_codec_supported(endpoint->factory_, codec.encodingName.c_str()))
            endpoint->codecs_.Register(codec);
    }
    endpoint->RefreshCodecParameters();
    endpoint->facCodecs_ = endpoint->codecs_;
    *status = kSuccess;
    return endpoint;
}

MediaEndpoint::~MediaEndpoint()
{
    if (factory_)
        ms_factory_destroy(factory_);
}

Status MediaEndpoint::pjsua_codec_set_priority2(const std::string& id, unsigned priority, bool fac)
{
    return Codecs(fac).SetPriority(id == "*" ? std::string() : id, priority);
}

void MediaEndpoint::RefreshCodecParameters()
{
    ApplyG729Parameters(codecs_);
    ApplyG729Parameters(facCodecs_);
}

} // namespace sipua
