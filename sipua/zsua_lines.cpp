// The line records of the API: per line a ring-back, a busy and a DTMF tone generator in the
// conference bridge, and the key-tone generator connected to the speaker.
#include "ZsuaInternal.h"

namespace sipua
{

namespace
{

// Library lock held.
Status AddGenerator(const char* what, ToneGenerator** generator, int* port)
{
    Status status = kSuccess;
    *generator = ToneGenerator::pjmedia_tonegen_create2(internal_data.media->Factory(), &status);
    // Only the null pointer decides failure. The status filled in by the create call supplies the
    // reason for the log and for the caller.
    if (!*generator)
    {
        log_fatal("initialize: unable to create %s generator (error_code=%d)", what, status);
        return status;
    }
    // The bridge is given only the generator's filter. The ToneGenerator object stays with the
    // record, so RemoveGenerator has to delete it.
    status = internal_data.bridge->pjsua_conf_add_port((*generator)->Filter(), nullptr, false, port);
    if (status != kSuccess)
        log_fatal("initialize: unable to add %s generator to the conference bridge (error_code=%d)", what,
                  status);
    return status;
}

// Undoes AddGenerator and may run again: the first run leaves a null pointer and port -1, so a
// second one finds nothing to remove or delete.
void RemoveGenerator(ToneGenerator** generator, int* port)
{
    // The port leaves the bridge before the generator is deleted, so that the bridge is not left
    // with the filter of a destroyed object.
    if (*port >= 0)
        internal_data.bridge->pjsua_conf_remove_port(*port);
    delete *generator;
    *generator = nullptr;
    *port = -1;
}

} // namespace

// Stops at the first fatal failure and returns it. Records made up to then stay in place, and
// ReleaseLineRecords is what takes them down.
Status CreateLineRecords()
{
    for (zsua_line_record& line : internal_data.lines)
    {
        Status status = AddGenerator("ringback tone", &line.ringback, &line.ringback_port);
        // The next generator is tried only while the status is still good, so the status that
        // reaches the check below is that of the first failure.
        if (status == kSuccess)
            status = AddGenerator("busy tone", &line.busy, &line.busy_port);
        if (status == kSuccess)
            status = AddGenerator("dtmf tone", &line.dtmf, &line.dtmf_port);
        if (status != kSuccess)
            return status;
    }
    Status status = kSuccess;
    internal_data.keytone = ToneGenerator::pjmedia_tonegen_create2(internal_data.media->Factory(), &status);
    if (!internal_data.keytone)
    {
        log_fatal("initialize: unable to create keytone generator (error_code=%d)", status);
        return status;
    }
    status = internal_data.bridge->pjsua_conf_add_port(internal_data.keytone->Filter(), nullptr, false,
                                                       &internal_data.keytonePort);
    // From here a key tone that cannot reach the speaker costs only a warning, and the status is
    // overwritten below. Only a failed creation of the generator ends the function.
    if (status != kSuccess)
        log_warn("initialize: unable to add keytone generator to the conference bridge (error_code=%d)",
                 status);
    else if ((status = internal_data.bridge->pjsua_conf_connect(internal_data.keytonePort, 0)) != kSuccess)
        log_warn("zsua_play_keytone: unable to connect tone generator to speaker (error_code=%d)", status);
    ConfPortInfo speaker;
    status = internal_data.bridge->pjsua_conf_get_port_info(0, &speaker);
    if (status != kSuccess)
    {
        log_fatal("initialize: unable to retrieve speaker and microphone audio levels (error_code=%d)",
                  status);
        return status;
    }
    // Port 0 is the sound device, seen from the bridge: what it transmits goes to the speaker and
    // what it receives comes from the microphone.
    internal_data.speakerLevel = speaker.txLevel;
    internal_data.microLevel = speaker.rxLevel;
    return kSuccess;
}

void ReleaseLineRecords()
{
    // The ports can only be removed while the bridge exists, so this has to run before the bridge
    // is destroyed.
    if (!internal_data.bridge)
        return;
    for (zsua_line_record& line : internal_data.lines)
    {
        RemoveGenerator(&line.ringback, &line.ringback_port);
        RemoveGenerator(&line.busy, &line.busy_port);
        RemoveGenerator(&line.dtmf, &line.dtmf_port);
        line.in_conference = 0;
    }
    RemoveGenerator(&internal_data.keytone, &internal_data.keytonePort);
}

} // namespace sipua
