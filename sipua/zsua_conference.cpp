// The local conference of the lines: the bridge ports of its members are connected pairwise in
// both directions, so that each party hears the others and the microphone.
#include <utility>
#include <vector>

#include "ApiScope.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

// Joins confirmed calls into a local conference and takes single lines out again. Membership is
// the in_conference flag of the line record; the audio paths are bridge connections between
// members' ports, made only where media flows, which here means active or held by the remote side.
// The state that ReportState posts depends on the flag, so the flag is changed before reporting.
// Removing a line re-reports or resumes it as a single call and puts the remaining members on
// hold. The exported functions need a registered ApiScope before they touch this shared state.
bool MediaFlows(const CallInfo& info)
{
    return info.mediaStatus == CallMediaStatus::Active || info.mediaStatus == CallMediaStatus::RemoteHold;
}

// The lines whose call is confirmed, in line order, at most as many as there are calls.
std::vector<int> Candidates()
{
    std::vector<int> lines;
    unsigned count = internal_data.calls->pjsua_call_get_count();
    // The call count bounds the result, so the scan stops once that many confirmed lines are
    // found; while some calls are still unconfirmed, it runs to the last line.
    for (int line = 0; line < kMaxCalls && lines.size() < count; ++line)
    {
        CallInfo info;
        if (internal_data.calls->pjsua_call_is_active(line) &&
            internal_data.calls->pjsua_call_get_info(line, &info) == kSuccess &&
            info.state == InviteState::Confirmed)
            lines.push_back(line);
    }
    return lines;
}

// Reports the line's confirmed state again, as its conference flag now makes it.
void ReportState(int line)
{
    CallInfo info;
    if (internal_data.calls->pjsua_call_get_info(line, &info) != kSuccess ||
        info.state != InviteState::Confirmed)
        return;
    zsua_call_state state;
    if (!confirmed_call_state(line, info, &state))
        return;
    zsua_call_direction direction = info.role == InviteRole::Uas ? ZSUA_CALL_INCOMING : ZSUA_CALL_OUTGOING;
    post_call_state_evt(line, state, direction, build_address(info.remoteInfo), info.lastStatus,
                        internal_data.calls->pjsua_call_get_user_data(line));
}

} // namespace

int count_calls_in_conf()
{
    int count = 0;
    for (int line = 0; line < kMaxCalls; ++line)
        count += internal_data.lines[line].in_conference ? 1 : 0;
    return count;
}

} // namespace sipua

using namespace sipua;

extern "C"
{

    zsua_error zsua_can_start_conference(void)
    {
        ApiScope api;
        if (zsua_error code = api.Registered())
            return code;
        std::vector<int> candidates = Candidates();
        if (candidates.size() < 2)
            return ZSUA_ERR_NOT_ENOUGH_CALLS;
        // One candidate still outside the conference is enough. When all of them already carry the
        // flag, the answer is ZSUA_ERR_UNKNOWN.
        for (int line : candidates)
        {
            if (!internal_data.lines[line].in_conference)
                return ZSUA_SUCCESS;
        }
        return ZSUA_ERR_UNKNOWN;
    }

    zsua_error zsua_start_conference(void)
    {
        ApiScope api;
        if (zsua_error code = api.Registered())
            return code;
        std::vector<int> candidates = Candidates();
        if (candidates.size() < 2)
        {
            log_error("start_conference: not enough calls to start a conference");
            return ZSUA_ERR_NOT_ENOUGH_CALLS;
        }
        ConferenceBridge& bridge = *internal_data.bridge;
        std::vector<std::pair<int, int>> connected; // bridge ports joined here, undone on failure
        for (std::size_t i = 0; i < candidates.size(); ++i)
        {
            int line = candidates[i];
            // The flag goes up before ReportState runs, so that the state derived from it already
            // counts the line as a member.
            internal_data.lines[line].in_conference = 1;
            CallInfo info;
            internal_data.calls->pjsua_call_get_info(line, &info);
            if (info.mediaStatus == CallMediaStatus::LocalHold)
            {
                log_info("start_conference: sending resume call request to line %d", line);
                // A locally held line has no flowing media yet, so it is neither reported nor
                // joined in this loop; only the resume request goes out.
                if (internal_data.calls->pjsua_call_reinvite(line, true) == kSuccess)
                    continue;
                log_error("start_conference: unable to send resume call request to line %d", line);
                // The failing line was flagged but not yet reported, so flags are cleared for
                // candidates 0 to i, while states are reported again only for those before i. All
                // flags are cleared before the first report, because the reported state depends on
                // them.
                for (const auto& [a, b] : connected)
                {
                    bridge.pjsua_conf_disconnect(a, b);
                    bridge.pjsua_conf_disconnect(b, a);
                }
                for (std::size_t j = 0; j <= i; ++j)
                    internal_data.lines[candidates[j]].in_conference = 0;
                for (std::size_t j = 0; j < i; ++j)
                    ReportState(candidates[j]);
                return ZSUA_ERR_SENDING_REQ;
            }
            ReportState(line);
            if (!MediaFlows(info))
                continue;
            for (std::size_t j = 0; j < i; ++j)
            {
                CallInfo other;
                int otherLine = candidates[j];
                if (internal_data.calls->pjsua_call_get_info(otherLine, &other) != kSuccess ||
                    !MediaFlows(other))
                    continue;
                if (bridge.pjsua_conf_connect(info.confSlot, other.confSlot) != kSuccess ||
                    bridge.pjsua_conf_connect(other.confSlot, info.confSlot) != kSuccess)
                    log_warn("start_conference: unable to connect line %d with line %d", line, otherLine);
                // The pair is recorded even after a failed connect, since one direction may
                // already be open and the rollback has to close it.
                connected.emplace_back(info.confSlot, other.confSlot);
            }
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_remove_from_conference(int line)
    {
        if (line < 0 || line >= kMaxCalls)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Registered())
            return code;
        CallInfo info;
        if (!internal_data.calls->pjsua_call_is_active(line) ||
            internal_data.calls->pjsua_call_get_info(line, &info) != kSuccess)
        {
            log_error("remove_from_conference: invalid call line");
            return ZSUA_ERR_BAD_LINE;
        }
        if (!internal_data.lines[line].in_conference)
        {
            log_error("remove_from_conference: call line is not in the conference");
            return ZSUA_ERR_BAD_LINE;
        }
        // Cleared first, so the count of remaining members leaves this line out and its state is
        // reported as that of a single call.
        internal_data.lines[line].in_conference = 0;
        ConferenceBridge& bridge = *internal_data.bridge;
        for (int other = 0; other < kMaxCalls; ++other)
        {
            int port = internal_data.calls->pjsua_call_get_conf_port(other);
            if (other == line || !internal_data.lines[other].in_conference || port < 0 || info.confSlot < 0)
                continue;
            bridge.pjsua_conf_disconnect(info.confSlot, port);
            bridge.pjsua_conf_disconnect(port, info.confSlot);
        }
        if (MediaFlows(info))
        {
            ReportState(line);
        }
        else
        {
            log_info("remove_from_conference: sending resume call request to line %d", line);
            if (internal_data.calls->pjsua_call_reinvite(line, true) != kSuccess)
                return ZSUA_ERR_SENDING_REQ;
        }
        int left = count_calls_in_conf();
        for (int member = 0; member < kMaxCalls; ++member)
        {
            if (!internal_data.lines[member].in_conference)
                continue;
            if (left == 1)
                internal_data.lines[member].in_conference = 0;
            CallInfo memberInfo;
            if (internal_data.calls->pjsua_call_get_info(member, &memberInfo) != kSuccess)
                continue;
            if (MediaFlows(memberInfo))
            {
                log_info("remove_from_conference: sending hold call request to line %d", member);
                if (internal_data.calls->pjsua_call_set_hold(member) != kSuccess)
                    return ZSUA_ERR_SENDING_REQ;
                if (left == 1)
                    break;
            }
            else if (left == 1)
            {
                ReportState(member);
                break;
            }
        }
        return ZSUA_SUCCESS;
    }

} // extern "C"
