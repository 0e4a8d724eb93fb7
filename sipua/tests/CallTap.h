// Test access to the conference bridge: a player into a call's bridge port and a recorder of what
// the call receives.
#pragma once

#include <string>

#include "ZsuaInternal.h"

struct CallTap
{
    int player = -1;
    int recorder = -1;

    bool Attach(int line, const std::string& toneWav, const std::string& recordingWav)
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::ConferenceBridge& bridge = *sipua::internal_data.bridge;
        int port = sipua::internal_data.calls->pjsua_call_get_conf_port(line);
        return port >= 0 && bridge.pjsua_player_create(toneWav, true, &player) == sipua::kSuccess &&
               bridge.pjsua_conf_connect(player, port) == sipua::kSuccess &&
               bridge.pjsua_recorder_create(recordingWav, &recorder) == sipua::kSuccess &&
               bridge.pjsua_conf_connect(port, recorder) == sipua::kSuccess;
    }

    void Detach()
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::internal_data.bridge->pjsua_conf_remove_port(recorder);
        sipua::internal_data.bridge->pjsua_conf_remove_port(player);
    }
};
