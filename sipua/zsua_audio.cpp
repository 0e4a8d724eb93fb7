// Sound devices and levels of the calls: listing and choosing speakers and microphones (the
// sound cards of the media stack), speaker volume and microphone level with mute, signal levels,
// the microphone loopback, the speaker test and the key tone.
#include <mediastreamer2/mssndcard.h>
#include <strings.h>

#include <cmath>
#include <vector>

#include "ApiScope.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

constexpr std::size_t kDeviceNameMax = 64;
// Counted in wide characters before conversion: a name of 255 characters is accepted and one of
// 256 is refused.
constexpr std::size_t kTestFileNameMax = 256;
constexpr Status kSoundNotInitialised = 269999;

// The bridge level of an API value 0 to 100 and back (50 is unity gain).
float LevelOf(unsigned value)
{
    // 0 gives 0.0 (silence), 50 gives 1.0 and 100 gives 2.0, twice the original signal.
    return static_cast<float>(value) * 2.0f / 100.0f;
}

unsigned ValueOf(float level)
{
    // The cast truncates, so a level just under a step reads one lower: 1.0 gives 50, but 0.999
    // gives 49.95 and so 49.
    return static_cast<unsigned>(level * 100.0f * 0.5f);
}

// A device name as given: cut to 64 narrow characters and trimmed.
std::string DeviceName(const wchar_t* name)
{
    // The cut comes before the trim, so blanks at the front count towards the 64 characters, and a
    // blank left at the end by the cut is removed as well.
    return Trimmed(ToNarrow(name).substr(0, kDeviceNameMax));
}

// The first (or last) device whose name equals |name| without letter case; null when none.
MSSndCard* Matching(const std::vector<MSSndCard*>& devices, const std::string& name, bool last)
{
    // Two cards may carry the same name. With "USB" and "usb" listed in that order, a search for
    // "usb" gives the first card when |last| is false and the second when it is true. Choosing a
    // single device takes the first match, choosing the pair takes the last.
    MSSndCard* found = nullptr;
    for (MSSndCard* card : devices)
    {
        if (strcasecmp(ms_snd_card_get_name(card), name.c_str()) != 0)
            continue;
        found = card;
        if (!last)
            break;
    }
    return found;
}

// Any capability other than capture selects the playback default. The result can be null, which
// the fallback loop in SetOneDevice checks before using it.
MSSndCard* DefaultDevice(unsigned capability)
{
    MSSndCardManager* cards = ms_factory_get_snd_card_manager(internal_data.media->Factory());
    return capability == MS_SND_CARD_CAP_CAPTURE ? ms_snd_card_manager_get_default_capture_card(cards)
                                                 : ms_snd_card_manager_get_default_playback_card(cards);
}

// Library lock held: the names of the devices with |capability| joined with TAB.
zsua_error JoinDevices(wchar_t** list, unsigned capability, const char* name)
{
    // Reloading first lets devices plugged in since the last call appear. It has to come before
    // SoundCards, because the reload rebuilds the manager's list and card pointers should be taken
    // from the new one.
    pjmedia_snd_dev_refresh();
    std::vector<MSSndCard*> devices = SoundCards(capability);
    if (devices.empty())
    {
        log_error("%s: no audio devices found", name);
        return ZSUA_ERR_NOT_FOUND;
    }
    std::string joined;
    bool named = false;
    for (std::size_t i = 0; i < devices.size(); ++i)
    {
        std::string device = ms_snd_card_get_name(devices[i]);
        // One card with a name is enough for success. If all names are empty the list would hold
        // nothing but TABs, so that case is reported as not found.
        named = named || !device.empty();
        // The TAB goes before each name except the first, so "A" and "B" give "A<TAB>B" with no
        // TAB at the end. An empty name still takes its place between two TABs.
        joined += (i ? "\t" : "") + device;
    }
    if (!named)
        return ZSUA_ERR_NOT_FOUND;
    *list = NewWideText(joined);
    // The new text belongs to the caller, who hands it back through the matching free function. A
    // null here means the text could not be made.
    return *list ? ZSUA_SUCCESS : ZSUA_ERR_UNKNOWN;
}

// Library lock held: the name of the card that slot 0 plays to (or reads from).
zsua_error CurrentDevice(wchar_t** device, bool playback)
{
    pjmedia_snd_dev_refresh();
    std::string capture;
    std::string output;
    internal_data.bridge->pjsua_get_snd_dev(&capture, &output);
    const std::string& name = playback ? output : capture;
    // The bridge reports the card by name, and an empty name means there is none to report.
    // |*device| is left untouched then, so callers should read it only on success.
    if (name.empty())
        return ZSUA_ERR_NOT_FOUND;
    *device = NewWideText(name);
    return *device ? ZSUA_SUCCESS : ZSUA_ERR_UNKNOWN;
}

// Library lock held: the cards that slot 0 uses now; false when either is no longer listed.
bool CurrentCards(MSSndCard** capture, MSSndCard** playback)
{
    // The bridge is asked for names, not card pointers, so the lookup still works after a reload
    // has rebuilt the card list. Both outputs are written even when the result is false, and one
    // or both may then be null.
    std::string captureName;
    std::string playbackName;
    internal_data.bridge->pjsua_get_snd_dev(&captureName, &playbackName);
    *capture = SoundCardNamed(SoundCards(MS_SND_CARD_CAP_CAPTURE), captureName);
    *playback = SoundCardNamed(SoundCards(MS_SND_CARD_CAP_PLAYBACK), playbackName);
    return *capture && *playback;
}

// Library lock held: chooses one device by name with the current device of the other kind;
// when the stack refuses the pair, the fallbacks are tried in order.
zsua_error SetOneDevice(const wchar_t* wideName, bool playback)
{
    // The bridge takes a microphone and a speaker together, so changing one means passing the
    // other again. The steps are: reload the list, find both cards in use, match the wanted name,
    // set the pair, and on refusal try three other pairs so that some sound device stays open.
    const char* function = playback ? "set_speaker_device" : "set_micro_device";
    std::string name = DeviceName(wideName);
    pjmedia_snd_dev_refresh();
    unsigned capability = playback ? MS_SND_CARD_CAP_PLAYBACK : MS_SND_CARD_CAP_CAPTURE;
    std::vector<MSSndCard*> devices = SoundCards(capability);
    if (devices.empty())
        return ZSUA_ERR_NOT_FOUND;
    MSSndCard* capture = nullptr;
    MSSndCard* output = nullptr;
    // The card of the other kind is needed to complete the pair. If either current card has gone
    // from the list, the call ends here before anything is changed.
    if (!CurrentCards(&capture, &output))
        return ZSUA_ERR_NOT_FOUND;
    MSSndCard* chosen = Matching(devices, name, false);
    if (!chosen)
    {
        log_error("%s: no matching %s device found", function, playback ? "speaker" : "microphone");
        return ZSUA_ERR_NOT_FOUND;
    }
    ConferenceBridge& bridge = *internal_data.bridge;
    // Only the half being chosen differs from the devices in use: a new speaker goes with the
    // current microphone, a new microphone with the current speaker.
    if (playback ? bridge.pjsua_set_snd_dev(capture, chosen) == kSuccess
                 : bridge.pjsua_set_snd_dev(chosen, output) == kSuccess)
        return ZSUA_SUCCESS;
    log_error("%s: could not set sound devices", function);
    MSSndCard* defaultCapture = DefaultDevice(MS_SND_CARD_CAP_CAPTURE);
    MSSndCard* defaultPlayback = DefaultDevice(MS_SND_CARD_CAP_PLAYBACK);
    // For a speaker the order is default microphone with the chosen speaker, current microphone
    // with the default speaker, then both defaults. For a microphone it is the chosen one with the
    // default speaker, the default one with the current speaker, then both defaults.
    std::pair<MSSndCard*, MSSndCard*> fallbacks[] = {
        playback ? std::make_pair(defaultCapture, chosen) : std::make_pair(chosen, defaultPlayback),
        playback ? std::make_pair(capture, defaultPlayback) : std::make_pair(defaultCapture, output),
        std::make_pair(defaultCapture, defaultPlayback)};
    // The first pair the bridge accepts ends the search, and a pair with a missing default is
    // skipped. The caller gets ZSUA_ERR_NOT_FOUND even when a fallback was opened, so that code
    // does not mean the devices are unchanged; the device getters tell which ones are in use.
    for (const auto& pair : fallbacks)
    {
        if (pair.first && pair.second && bridge.pjsua_set_snd_dev(pair.first, pair.second) == kSuccess)
            return ZSUA_ERR_NOT_FOUND; // the requested pair is not in use
    }
    log_error("%s: no valid devices", function);
    return ZSUA_ERR_NOT_FOUND;
}

// Library lock held: the ring conference follows the speaker level; failures are only logged.
void RingFollowsSpeaker(float level)
{
    // Ringing has a conference bridge of its own, which may not exist yet. There is nothing to
    // adjust then, and the speaker change itself still counts as successful.
    if (!internal_data.ring.bridge)
        return;
    Status status = pjsua_media_conf_adjust_tx_level(internal_data.ring.bridge, level);
    if (status != kSuccess)
        log_warn("set_speaker_volume: unable to change the ring volume (error_code=%d)", status);
}

// Runs an API function's body with the library entered and leaves it with the body's result.
template <typename Body> zsua_error Entered(Body body)
{
    // |api| lives until the function returns, so the whole body runs inside the scope. The helpers
    // marked "Library lock held" depend on this and must not be called outside it. When entering
    // fails, the body is not run and the failure code is passed on.
    ApiScope api;
    if (zsua_error code = api.Entered())
        return code;
    return body();
}

// Library lock held: slot 0's level as a percentage; the speaker is what slot 0 sends to the card,
// the microphone what it takes from it.
zsua_error ReadLevel(unsigned* value, bool speaker, const char* failure)
{
    // The value comes from the bridge, not from the remembered speakerLevel or microLevel, so it
    // shows the level in force, including one set by a mute.
    ConfPortInfo info;
    if (internal_data.bridge->pjsua_conf_get_port_info(0, &info) != kSuccess)
    {
        log_error("%s", failure);
        return ZSUA_ERR_NOT_FOUND;
    }
    *value = ValueOf(speaker ? info.txLevel : info.rxLevel);
    return ZSUA_SUCCESS;
}

// Library lock held: sets slot 0's level on one side; the ring conference follows the speaker.
zsua_error ApplyLevel(float level, bool speaker, const char* failure)
{
    ConferenceBridge& bridge = *internal_data.bridge;
    Status status =
        speaker ? bridge.pjsua_conf_adjust_tx_level(0, level) : bridge.pjsua_conf_adjust_rx_level(0, level);
    // Returning here keeps the two bridges in step: the ring conference is changed only after the
    // main bridge has accepted the level.
    if (status != kSuccess)
    {
        log_error("%s", failure);
        return ZSUA_ERR_NOT_FOUND;
    }
    if (speaker)
        RingFollowsSpeaker(level);
    return ZSUA_SUCCESS;
}

} // namespace

// The manager's order is kept, which decides what "first" and "last" mean in Matching. The manager
// still owns the cards; the vector only borrows the pointers, so it should not be kept across a
// reload.
std::vector<MSSndCard*> SoundCards(unsigned capability)
{
    std::vector<MSSndCard*> devices;
    MSSndCardManager* cards = ms_factory_get_snd_card_manager(internal_data.media->Factory());
    for (const bctbx_list_t* it = ms_snd_card_manager_get_list(cards); it; it = it->next)
    {
        auto* card = static_cast<MSSndCard*>(it->data);
        // Capabilities are a bit mask, so a card that can both play and capture appears in both
        // lists.
        if (ms_snd_card_get_capabilities(card) & capability)
            devices.push_back(card);
    }
    return devices;
}

// Unlike Matching, this compares letter case too, since the name comes from the bridge and not
// from the application. The first equal name wins, and an empty list gives null.
MSSndCard* SoundCardNamed(const std::vector<MSSndCard*>& devices, const std::string& name)
{
    for (MSSndCard* card : devices)
    {
        if (name == ms_snd_card_get_name(card))
            return card;
    }
    return nullptr;
}

Status pjmedia_snd_dev_refresh()
{
    // Without the media object there is no factory and so no card manager to reload.
    if (!internal_data.media)
        return kSoundNotInitialised;
    ms_snd_card_manager_reload(ms_factory_get_snd_card_manager(internal_data.media->Factory()));
    return kSuccess;
}

Status pjsua_media_conf_adjust_tx_level(ConferenceBridge* bridge, float level)
{
    // The bridge's adjustment is (level - 1) x 128, truncated; below -128 it is refused.
    int adjustment = static_cast<int>((level - 1.0f) * 128.0f);
    // A level of 0.0 gives exactly -128 and is accepted, so full silence is allowed. A level of
    // -0.01 gives -129.28, truncated to -129, and is refused.
    if (!bridge || adjustment < -128)
        return kInvalidArgument;
    // Converting back gives the level that whole steps of 1/128 can express. Volume 21 is level
    // 0.42, which gives -74.24, truncated to -74, so 0.421875 is applied.
    float applied = 1.0f + static_cast<float>(adjustment) / 128.0f;
    // The ring bridge may have several ports in use, so the whole slot range is walked. Slots for
    // which no port information is available are skipped.
    for (int slot = 0; slot < ConferenceBridge::kMaxPorts; ++slot)
    {
        ConfPortInfo info;
        if (bridge->pjsua_conf_get_port_info(slot, &info) == kSuccess)
            bridge->pjsua_conf_adjust_tx_level(slot, applied);
    }
    return kSuccess;
}

} // namespace sipua

using namespace sipua;

// In the functions below, argument checks come before the library is entered, so a null pointer or
// a value out of range gives ZSUA_ERR_INVALID_PARAMS even when the API is not initialised.
extern "C"
{

    zsua_error zsua_get_speaker_devices(wchar_t** list)
    {
        if (!list)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered([&] { return JoinDevices(list, MS_SND_CARD_CAP_PLAYBACK, "get_speaker_devices"); });
    }

    zsua_error zsua_get_micro_devices(wchar_t** list)
    {
        if (!list)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered([&] { return JoinDevices(list, MS_SND_CARD_CAP_CAPTURE, "get_micro_devices"); });
    }

    // The free functions do not enter the library, so a text can still be released when the API is
    // not initialised. Null is accepted and does nothing.
    zsua_error zsua_free_speaker_devices(wchar_t* list)
    {
        std::free(list);
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_free_micro_devices(wchar_t* list)
    {
        std::free(list);
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_get_speaker_device(wchar_t** device)
    {
        if (!device)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered([&] { return CurrentDevice(device, true); });
    }

    zsua_error zsua_get_micro_device(wchar_t** device)
    {
        if (!device)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered([&] { return CurrentDevice(device, false); });
    }

    zsua_error zsua_free_speaker_device(wchar_t* device)
    {
        std::free(device);
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_free_micro_device(wchar_t* device)
    {
        std::free(device);
        return ZSUA_SUCCESS;
    }

    // Sets both devices in one step, so no mix of old and new is tried in between. Unlike the
    // single setters it has no fallbacks: a refused pair is simply reported.
    zsua_error zsua_set_speaker_and_micro_devices(const wchar_t* speaker, const wchar_t* micro)
    {
        if (!speaker || !*speaker || !micro || !*micro)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        std::string speakerName = DeviceName(speaker);
        std::string microName = DeviceName(micro);
        pjmedia_snd_dev_refresh();
        std::vector<MSSndCard*> outputs = SoundCards(MS_SND_CARD_CAP_PLAYBACK);
        std::vector<MSSndCard*> inputs = SoundCards(MS_SND_CARD_CAP_CAPTURE);
        MSSndCard* capture = nullptr;
        MSSndCard* playback = nullptr;
        // The current cards serve only as a check here, as both pointers are overwritten by the
        // matches below. The check also fails when just one of the two lists is empty, because no
        // current card can be found in it.
        if ((outputs.empty() && inputs.empty()) || !CurrentCards(&capture, &playback))
            return ZSUA_ERR_NOT_FOUND;
        playback = Matching(outputs, speakerName, true);
        // Both names are matched before the bridge is touched, so an unknown speaker or microphone
        // leaves the devices as they were.
        if (!playback)
        {
            log_error("zsua_set_speaker_and_micro_devices: no matching speaker device found");
            return ZSUA_ERR_NOT_FOUND;
        }
        capture = Matching(inputs, microName, true);
        if (!capture)
        {
            log_error("zsua_set_speaker_and_micro_devices: no matching microphone device found");
            return ZSUA_ERR_NOT_FOUND;
        }
        if (internal_data.bridge->pjsua_set_snd_dev(capture, playback) != kSuccess)
        {
            log_error("zsua_set_speaker_and_micro_devices: failed to pjsua_set_snd_dev");
            return ZSUA_ERR_NOT_FOUND;
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_set_speaker_device(const wchar_t* name)
    {
        if (!name || !*name)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered([&] { return SetOneDevice(name, true); });
    }

    zsua_error zsua_set_micro_device(const wchar_t* name)
    {
        if (!name || !*name)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered([&] { return SetOneDevice(name, false); });
    }

    zsua_error zsua_get_speaker_volume(unsigned* volume)
    {
        if (!volume)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered(
            [&] {
                return ReadLevel(volume, true,
                                 "get_speaker_volume: unable to retrieve speaker volume information");
            });
    }

    zsua_error zsua_set_speaker_volume(unsigned volume)
    {
        // The parameter is unsigned, so a negative number passed by a caller arrives as a very
        // large one and is refused here too.
        if (volume > 100)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered(
            [&]
            {
                float level = LevelOf(volume);
                zsua_error result = ApplyLevel(
                    level, true, "set_speaker_volume: unable to change volume in the speaker device");
                // The level is remembered only once the bridge has accepted it, because unmuting
                // goes back to this value. Setting a volume while muted applies it at once, which
                // ends the mute.
                if (result == ZSUA_SUCCESS)
                    internal_data.speakerLevel = level;
                return result;
            });
    }

    zsua_error zsua_get_micro_level(unsigned* level)
    {
        if (!level)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered(
            [&] {
                return ReadLevel(level, false, "get_micro_level: unable to retrieve micro level information");
            });
    }

    zsua_error zsua_set_micro_level(unsigned level)
    {
        if (level > 100)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered(
            [&]
            {
                zsua_error result = ApplyLevel(LevelOf(level), false,
                                               "set_micro_level: unable to change level in the micro device");
                // Kept for zsua_set_micro_mute in the same way as the speaker level. The ring
                // conference is not involved, since it follows the speaker only.
                if (result == ZSUA_SUCCESS)
                    internal_data.microLevel = LevelOf(level);
                return result;
            });
    }

    // Muting sends level 0.0 and leaves speakerLevel alone, so unmuting can restore it: volume 80
    // is level 1.6, mute applies 0.0, and unmute applies 1.6 again. Ringing is muted and restored
    // along with it through ApplyLevel.
    zsua_error zsua_set_speaker_mute(unsigned mute)
    {
        if (mute > 1)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered(
            [&]
            {
                return ApplyLevel(mute ? 0.0f : internal_data.speakerLevel, true,
                                  mute ? "set_speaker_mute: unable to mute volume in the speaker device"
                                       : "set_speaker_mute: unable to unmute volume in the speaker device");
            });
    }

    // Silences what slot 0 takes from the card by its level alone. The device and the bridge's
    // connections are not changed, so unmuting needs only the remembered microLevel.
    zsua_error zsua_set_micro_mute(unsigned mute)
    {
        if (mute > 1)
            return ZSUA_ERR_INVALID_PARAMS;
        return Entered(
            [&]
            {
                return ApplyLevel(mute ? 0.0f : internal_data.microLevel, false,
                                  mute ? "set_micro_mute: unable to mute level in the micro device"
                                       : "set_micro_mute: unable to unmute level in the micro device");
            });
    }

    zsua_error zsua_get_signal_level(unsigned* tx, unsigned* rx)
    {
        // The bridge delivers both levels in one call, so both pointers are required even if the
        // caller wants only one.
        if (!tx || !rx)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        if (internal_data.bridge->pjsua_conf_get_signal_level(0, tx, rx) != kSuccess)
        {
            log_error("get_signal_level: unable to get level");
            return ZSUA_ERR_NOT_FOUND;
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_start_audio_loopback(void)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        // Slot 0 is the sound card on both sides, so connecting it to itself plays the microphone
        // on the speaker.
        if (internal_data.bridge->pjsua_conf_connect(0, 0) != kSuccess)
        {
            log_error("start_audio_loopback: unable start loopback");
            return ZSUA_ERR_NOT_FOUND;
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_stop_audio_loopback(void)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        // Only the link from slot 0 to itself is named here; the calls' own links to slot 0 are
        // separate connections.
        if (internal_data.bridge->pjsua_conf_disconnect(0, 0) != kSuccess)
        {
            log_error("stop_audio_loopback: unable stop loopback");
            return ZSUA_ERR_NOT_FOUND;
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_start_audio_renderer_test(const wchar_t* file)
    {
        if (!file || !*file)
            return ZSUA_ERR_INVALID_PARAMS;
        if (std::wcslen(file) >= kTestFileNameMax)
        {
            log_error("start_audio_renderer_test: buffer to small to hold filename");
            return ZSUA_ERR_INVALID_PARAMS;
        }
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        // audioTestPort is also the "in use" mark: -1 means no test, and 0 or more is the player's
        // port. One test can exist at a time, and it holds the mark until
        // zsua_stop_audio_renderer_test is called.
        if (internal_data.audioTestPort >= 0)
        {
            log_error(
                "start_audio_renderer_test: Unable to start audio player, audio player already in use.");
            return ZSUA_ERR_NOT_FOUND;
        }
        int port = -1;
        if (internal_data.bridge->pjsua_player_create(ToNarrow(file), true, &port) != kSuccess || port < 0)
        {
            log_error("start_audio_renderer_test: Invalid status or player id");
            return ZSUA_ERR_NOT_FOUND;
        }
        if (internal_data.bridge->pjsua_conf_connect(port, 0) != kSuccess)
        {
            // The player already has a port at this point. Removing it keeps a failed start from
            // using up a bridge slot, and as audioTestPort is still -1 a new start can follow.
            internal_data.bridge->pjsua_conf_remove_port(port);
            log_error("start_audio_renderer_test: Invalid player port");
            return ZSUA_ERR_NOT_FOUND;
        }
        internal_data.audioTestPort = port;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_stop_audio_renderer_test(void)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        // Stopping when no test is running is not an error: the removal is skipped and the call
        // succeeds.
        if (internal_data.audioTestPort >= 0)
            internal_data.bridge->pjsua_conf_remove_port(internal_data.audioTestPort);
        // Without this reset the next start would be refused as already in use, and a second stop
        // would remove a port number that may by then belong to something else.
        internal_data.audioTestPort = -1;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_play_keytone(wchar_t digit)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        ToneGenerator* keytone = internal_data.keytone;
        pjmedia_tone_desc tone;
        // Both frequencies come from the digit. A character that has no DTMF pair ends the call
        // here, before a tone already sounding is stopped.
        if (!keytone || !DtmfFrequencies(digit, &tone.freq1, &tone.freq2))
        {
            log_error("zsua_play_keytone: unable to play keytone on the tone generator");
            return ZSUA_ERR_NOT_FOUND;
        }
        // A key pressed while the previous tone still sounds cuts that tone off, so the new one
        // starts at once.
        if (keytone->pjmedia_tonegen_is_busy())
            keytone->pjmedia_tonegen_stop();
        // One key takes 200 ms in all: 120 ms of sound followed by 80 ms of silence.
        tone.on_msec = 120;
        tone.off_msec = 80;
        if (keytone->pjmedia_tonegen_play({tone}, 0) != kSuccess)
        {
            log_error("zsua_play_keytone: unable to play keytone on the tone generator");
            return ZSUA_ERR_NOT_FOUND;
        }
        // A tone that starts to play needs the bridge's clock.
        internal_data.bridge->pjsua_conf_connect(internal_data.keytonePort, 0);
        return ZSUA_SUCCESS;
    }

} // extern "C"
