// The calls service's quality reports: the SIP layer's call diagnostics switched on or off, and a
// report of one live call requested or withdrawn; the finished report is announced by the
// private part as a CallReportEvent.
#include "ZsuaCallsService.h"

#include "CallsText.h"
#include "ErrorLogEntry.h"
#include "LoggerFacade.h"
#include "SipCoordinator.h"
#include "zsua.h"

#include <QString>

#include <mutex>

namespace
{

LoggerFacade logger(L"ZsuaCallsService");

} // namespace

bool ZsuaCallsService::EnableCallDiagnostics(bool on)
{
    const zsua_error error = zsua_call_diagnostics_set_enabled(on ? 1 : 0);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("EnableCallDiagnostics",
                     CLString::Format(L"Failed to set call diagnostics (%s)", ZsuaErrorToStr(error)));
        return false;
    }
    logger.Info("EnableCallDiagnostics", CLString::Format(L"Call Diagnostics enabled: %d", on ? 1 : 0));
    return true;
}

bool ZsuaCallsService::StartCallReport(const CLString& callId, CLString filePath)
{
    const CLString id = Text(callId);
    const int line = LineOfCall(callId);
    if (line < 0)
    {
        logger.Error(
            "StartCallReport",
            CLString::Format(L"Failed to start monitoring call with ID '%s' (not found)", id.ToUnicode()));
        LogFailure(ErrorLogEntry::ACTION_START_CALL_REPORT, 1);
        return false;
    }
    const CLString path = Text(filePath);
    const zsua_error error = zsua_call_diagnostics_start_call_report(line, path.ToUnicode());
    if (error != ZSUA_SUCCESS)
    {
        logger.Info("StartCallReport",
                    CLString::Format(L"Failed to start reporting call (%s)", ZsuaErrorToStr(error)));
        return false;
    }
    logger.Info("StartCallReport",
                CLString::Format(L"Started reporting call (%d) on file (%s)", line, path.ToUnicode()));
    return true;
}

bool ZsuaCallsService::AbortCallReport(const CLString& callId)
{
    const int line = LineOfCall(callId);
    if (line < 0)
    {
        logger.Error("AbortCallReport",
                     CLString::Format(L"Failed to stop monitoring call with ID '%s' (not found)",
                                      Text(callId).ToUnicode()));
        LogFailure(ErrorLogEntry::ACTION_STOP_CALL_REPORT, 1);
        return false;
    }
    const zsua_error error = zsua_call_diagnostics_abort_call_report(line);
    if (error != ZSUA_SUCCESS)
    {
        logger.Info("AbortCallReport",
                    CLString::Format(L"Failed to abort repoting call (%s)", ZsuaErrorToStr(error)));
        return false;
    }
    logger.Info("AbortCallReport", CLString::Format(L"Aborted reporting call (%d)", line));
    return true;
}
