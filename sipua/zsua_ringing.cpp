// Ringing: a conference bridge of its own (the ring conference) whose output reaches up to five
// chosen output devices at once, with one WAV player per line.
#include <mediastreamer2/mssndcard.h>

#include <cwchar>
#include <vector>

#include "ApiScope.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

// A longer file path is cut to this length before the player is created.
constexpr std::size_t kRingFileMax = 260;

// Library lock held: the ring conference's own sound device, which rings while fewer than two
// ring devices are chosen, plays on the speaker the calls use (it keeps its capture card); when
// that card cannot be opened for it, it stays as it was.
void ring_conf_follow_speaker()
{
    RingConference& ring = internal_data.ring;
    if (!ring.bridge || !internal_data.bridge)
        return;
    std::string capture;
    std::string playback;
    std::string ringCapture;
    std::string ringPlayback;
    internal_data.bridge->pjsua_get_snd_dev(&capture, &playback);
    ring.bridge->pjsua_get_snd_dev(&ringCapture, &ringPlayback);
    // Without a name there is no speaker to follow, and if the ring conference already plays
    // there, reopening the device would gain nothing.
    if (playback.empty() || playback == ringPlayback)
        return;
    MSSndCard* speaker = SoundCardNamed(SoundCards(MS_SND_CARD_CAP_PLAYBACK), playback);
    MSSndCard* input = SoundCardNamed(SoundCards(MS_SND_CARD_CAP_CAPTURE), ringCapture);
    // The device is opened as a pair, so both cards must be found. Failure is only logged, because
    // ringing can go on with the device that is already open.
    if (!speaker || !input || ring.bridge->pjsua_set_snd_dev(input, speaker) != kSuccess)
        log_debug("Unable to ring on the speaker in use");
}

// Library lock held: creates the ring conference with its own sound device when it does not exist.
Status ring_conf_create()
{
    RingConference& ring = internal_data.ring;
    // An existing conference is kept along with its ports, so callers need not test for it first.
    if (ring.bridge)
        return kSuccess;
    Status status = kSuccess;
    ring.bridge = ConferenceBridge::Create(internal_data.media->Factory(), std::string(), false, &status);
    if (!ring.bridge)
        return status;
    // Port 0 is the conference's own sound device, so an unused entry needs the separate mark
    // kNoRingPort.
    for (int& port : ring.devicePorts)
        port = kNoRingPort;
    for (int& port : ring.linePorts)
        port = kNoRingPort;
    return kSuccess;
}

// The ports a line's player is connected to.
std::vector<int> RingTargets()
{
    const RingConference& ring = internal_data.ring;
    // Port 0 is the ring conference's own device. The list always has this one entry while no
    // separate ring devices are in use.
    if (ring.defaultDevice)
        return {0};
    std::vector<int> targets;
    for (int port : ring.devicePorts)
    {
        if (port != kNoRingPort)
            targets.push_back(port);
    }
    return targets;
}

// Library lock held: disconnects, removes and destroys the ring player of |line|.
Status ring_conf_release_line(int line)
{
    RingConference& ring = internal_data.ring;
    int player = ring.linePorts[line];
    // A line that is not ringing counts as released, which lets callers release any line without
    // asking first.
    if (!ring.bridge || player == kNoRingPort)
        return kSuccess;
    // The targets are computed anew, not remembered from the start of ringing. They match only
    // while the device ports are unchanged, so lines have to be released before
    // ring_conf_set_devices runs.
    for (int target : RingTargets())
    {
        Status status = ring.bridge->pjsua_conf_disconnect(player, target);
        // The player stays recorded when a disconnection fails, so a later call can try again.
        if (status != kSuccess)
        {
            log_debug("Unable to disconnect %d - %d", player, target);
            return status;
        }
    }
    ring.bridge->pjsua_conf_remove_port(player);
    ring.linePorts[line] = kNoRingPort;
    return kSuccess;
}

// Library lock held: rebuilds the ring device ports from the stored device list.
Status ring_conf_set_devices()
{
    // Needs an existing ring conference, because the old ports are removed through its bridge.
    RingConference& ring = internal_data.ring;
    for (int& port : ring.devicePorts)
    {
        if (port != kNoRingPort)
            ring.bridge->pjsua_conf_remove_port(port);
        port = kNoRingPort;
    }
    // The default device is the fallback that the early returns below rely on: an empty list, no
    // outputs or fewer than two matches all leave it in use and still count as success.
    ring.defaultDevice = true;
    if (ring.devices.empty())
        return kSuccess;
    // Brings the card list up to date first, so that a device plugged in since the last look can
    // be matched.
    pjmedia_snd_dev_refresh();
    std::vector<MSSndCard*> outputs = SoundCards(MS_SND_CARD_CAP_PLAYBACK);
    if (outputs.empty())
    {
        log_error("enum_playback_devices: no audio devices found");
        return kSuccess;
    }
    std::vector<MSSndCard*> chosen;
    // A lone "*" selects the system's outputs in the order they are listed, up to the limit.
    bool all = ring.devices == "*";
    std::size_t start = 0;
    // Names are separated by tabs. With "A", tab, "B" the first tab is at 1, so the first name is
    // "A" and the next search starts at 2. It finds no tab, so the rest, "B", is the last name and
    // the loop ends. Names that match no output are skipped.
    while (start <= ring.devices.size() && chosen.size() < kRingDevicesMax)
    {
        std::size_t end = ring.devices.find('\t', start);
        std::string name = ring.devices.substr(start, end == std::string::npos ? end : end - start);
        for (MSSndCard* card : outputs)
        {
            if ((all || name == ms_snd_card_get_name(card)) && chosen.size() < kRingDevicesMax)
                chosen.push_back(card);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (chosen.size() < 2)
        return kSuccess;
    ring.defaultDevice = false;
    for (std::size_t i = 0; i < chosen.size(); ++i)
    {
        MSFilter* writer = ms_snd_card_create_writer(chosen[i]);
        if (!writer)
        {
            log_debug("Unable to connect splitcomb to snd_port");
            return kNotFound;
        }
        // Rate and channel count are set before the writer joins the bridge, which works at its
        // own sample rate and is given a mono port here.
        int rate = ConferenceBridge::kSampleRate;
        int channels = 1;
        ms_filter_call_method(writer, MS_FILTER_SET_SAMPLE_RATE, &rate);
        ms_filter_call_method(writer, MS_FILTER_SET_NCHANNELS, &channels);
        Status status = ring.bridge->pjsua_conf_add_port(nullptr, writer, true, &ring.devicePorts[i]);
        if (status != kSuccess)
        {
            // The writer belongs to the bridge only once it has been added. After a failure it has
            // to be destroyed here.
            ms_filter_destroy(writer);
            ring.devicePorts[i] = kNoRingPort;
            log_debug("Unable to add rev channel port");
            return status;
        }
    }
    return kSuccess;
}

// Library lock held: the ring conference with its devices, created on first use.
Status EnsureRingConference(const char* createError)
{
    // The stored device list is applied only when the conference is created. Later changes are
    // applied by zsua_set_ring_devices.
    if (internal_data.ring.bridge)
        return kSuccess;
    Status status = ring_conf_create();
    if (status != kSuccess)
    {
        log_error("%s", createError);
        return status;
    }
    status = ring_conf_set_devices();
    if (status != kSuccess)
        log_error("Error setting ring conference devices");
    return status;
}

} // namespace

void ReleaseRingConference()
{
    // The players go before the bridge they are ports of. Without a bridge the releases do
    // nothing, so this may be called when nobody has ever rung.
    RingConference& ring = internal_data.ring;
    for (int line = 0; line < kLineRecords; ++line)
        ring_conf_release_line(line);
    delete ring.bridge;
    // Resets the stored device list as well, so a choice of ring devices does not outlive the
    // conference.
    ring = RingConference{};
}

} // namespace sipua

using namespace sipua;

extern "C"
{

    // Stores the list, stops ringing on all lines and rebuilds the ring devices. A line that was
    // ringing is not started again on the new ones.
    zsua_error zsua_set_ring_devices(const wchar_t* devices)
    {
        if (!devices || std::wcslen(devices) > kRingDeviceListMax)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        RingConference& ring = internal_data.ring;
        ring.devices = Trimmed(ToNarrow(devices)).substr(0, kRingDeviceListMax);
        // The lines are released while the old device ports still exist, because their players are
        // connected to exactly those.
        for (int line = 0; line < kLineRecords; ++line)
            ring_conf_release_line(line);
        Status status = ring_conf_create();
        if (status != kSuccess)
        {
            log_error("Error creating conference bridge");
            return zsua_err_from_pj_status(status);
        }
        status = ring_conf_set_devices();
        if (status != kSuccess)
        {
            log_error("Error setting ring conference devices");
            return zsua_err_from_pj_status(status);
        }
        return ZSUA_SUCCESS;
    }

    // Returns the list as it was stored, so "*" comes back as "*" and names of absent devices are
    // included. The caller frees the text with zsua_free_ring_devices.
    zsua_error zsua_get_ring_devices(wchar_t** devices)
    {
        if (!devices)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        *devices = NewWideText(internal_data.ring.devices);
        return *devices ? ZSUA_SUCCESS : ZSUA_ERR_UNKNOWN;
    }

    zsua_error zsua_free_ring_devices(wchar_t* devices)
    {
        // A null pointer is allowed here, as std::free ignores it.
        std::free(devices);
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_start_ringing2(int line, const wchar_t* file, int loop)
    {
        if (!file || !*file || line < 0 || line > 4)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        Status status = EnsureRingConference("Error creating ring conference");
        if (status != kSuccess)
            return zsua_err_from_pj_status(status);
        RingConference& ring = internal_data.ring;
        // A line has one player at most, so a new ring replaces the line's current one. Other
        // lines keep ringing.
        ring_conf_release_line(line);
        std::string path = ToNarrow(file).substr(0, kRingFileMax);
        int player = kNoRingPort;
        if (ring.bridge->pjsua_player_create(path, loop != 0, &player) != kSuccess)
        {
            log_error("Error creating ring conference (%d) player", line);
            return ZSUA_ERR_UNKNOWN;
        }
        // Recorded before it is connected, so that zsua_stop_ringing can still find the player if
        // a connection below fails.
        ring.linePorts[line] = player;
        // Checked at every start, since the speaker used for calls may have changed since the last
        // ring. Chosen ring devices are left alone.
        if (ring.defaultDevice)
            ring_conf_follow_speaker();
        for (int target : RingTargets())
        {
            if (ring.bridge->pjsua_conf_connect(player, target) != kSuccess)
            {
                log_error("Error starting ringing on conference (%d) devices", line);
                return ZSUA_ERR_UNKNOWN;
            }
        }
        // Ringing takes over the volume of the calls' speaker, read from port 0 of the call
        // conference. It is read at each start, so a later change of volume is not picked up here.
        ConfPortInfo speaker;
        if (internal_data.bridge->pjsua_conf_get_port_info(0, &speaker) != kSuccess ||
            pjsua_media_conf_adjust_tx_level(ring.bridge, speaker.txLevel) != kSuccess)
        {
            log_error("Error setting ring volume on conference (%d) devices", line);
            return ZSUA_ERR_UNKNOWN;
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_start_ringing(int line, const wchar_t* file)
    {
        return zsua_start_ringing2(line, file, 1);
    }

    // Stops only the given line. Succeeds as well when that line is not ringing or no ring
    // conference exists yet.
    zsua_error zsua_stop_ringing(int line)
    {
        if (line < 0 || line >= kLineRecords)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        if (ring_conf_release_line(line) != kSuccess)
        {
            log_error("Error stopping ringing on conference (%d)", line);
            return ZSUA_ERR_UNKNOWN;
        }
        return ZSUA_SUCCESS;
    }

} // extern "C"
