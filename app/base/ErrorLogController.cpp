#include "ErrorLogController.h"

#include "AccountInfo.h"
#include "CommunicatorStatusCategory.h"
#include "ConnectivityManager.h"
#include "LoginManager.h"
#include "OperatorStatusCategory.h"
#include "StorageStatusCategory.h"

#include <QCoreApplication>

namespace
{

struct StatusMessage
{
    CLStatusCode status;
    bool credentials;
    const char* message;
};

const char* const wrongCredentials =
    QT_TRANSLATE_NOOP("ErrorLogController", "Wrong credentials. Please verify your username and password.");

// The user messages of the statuses a login or a directory access ends in, compared in order.
const std::vector<StatusMessage>& statusMessages()
{
    using namespace zel;
    static const std::vector<StatusMessage> table = {
        {makeCLStatusCode(SC_UPDATE_REQUIRED), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "An update is required")},
        {makeCLStatusCode(ERR_INVALID_CONFIGURATION), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "Invalid configuration")},
        {makeCLStatusCode(ERR_SERVICE_UNAVAILABLE), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "Service temporarily unavailable")},
        {makeCLStatusCode(ERR_LOGIN_INFO_UNAVAILABLE), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "Authentication error: service unavailable")},
        {makeCLStatusCode(ERR_LOGIN_ACC_DISABLED), true,
         QT_TRANSLATE_NOOP("ErrorLogController", "Authentication error: account disabled")},
        {makeCLStatusCode(ERR_LOGIN_FAILED_CREDENTIALS), true, wrongCredentials},
        {makeCLStatusCode(ERR_LOGIN), true, QT_TRANSLATE_NOOP("ErrorLogController", "Authentication error")},
        {makeCLStatusCode(ERR_NOT_IMPLEMENTED), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "Internal Error")},
        {makeCLStatusCode(ERR_NO_NETWORK_CONNECTION), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "No connection to server")},
        {makeCLStatusCode(ERR_UNKNOWN), false, QT_TRANSLATE_NOOP("ErrorLogController", "Unknown error")},
        {makeCLStatusCode(WARN_UPDATE_AVAILABLE), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "Update is available")},
        {manager_sc::makeCLStatusCode(manager_sc::ERR_NO_PRIMARY_MAC_ADDRESS), false,
         QT_TRANSLATE_NOOP("ErrorLogController",
                           "Could not obtain MAC address of primary network interface")},
        {manager_sc::makeCLStatusCode(manager_sc::ERR_DNS_CONFIGURATION), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "DNS query/configuration error")},
        {manager_sc::makeCLStatusCode(manager_sc::ERR_DATABASE_DAMAGED), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "The database is damaged")},
        {manager_sc::makeCLStatusCode(manager_sc::ERR_DISK_FULL), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "The disk is full")},
        {manager_sc::makeCLStatusCode(manager_sc::ERR_DATABASE_READ_ONLY), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "The database is read-only")},
        {manager_sc::makeCLStatusCode(manager_sc::LOGIN_ERR_SERVICE_UNAVAILABLE), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "LOGIN_ERR_SERVICE_UNAVAILABLE")},
        {manager_sc::makeCLStatusCode(manager_sc::LOGIN_ERR_INVALID_CREDENTIALS), true,
         QT_TRANSLATE_NOOP("ErrorLogController", "LOGIN_ERR_INVALID_CREDENTIALS")},
        {manager_sc::makeCLStatusCode(manager_sc::ERR_INVALID_CONFIG), false,
         QT_TRANSLATE_NOOP("ErrorLogController", "OPERATOR_ERR_INVALID_CONFIG")},
        {Quillon::makeCLStatusCode(Quillon::RAVQ_SC_NOT_FOUND), true, wrongCredentials},
        {Quillon::makeCLStatusCode(Quillon::RAVQ_SC_BAD_USER_OR_PASS), true, wrongCredentials},
        {Quillon::makeCLStatusCode(Quillon::RAVQ_SC_AUTH_FAILED), true, wrongCredentials},
    };
    return table;
}

} // namespace

QString ErrorLogController::statusCodeDescription(const CLStatusCode& status, bool* credentialsProblem)
{
    if (credentialsProblem)
        *credentialsProblem = false;
    if (status == zel::makeCLStatusCode(zel::SC_SUCCESS))
        return QString();
    for (const StatusMessage& row : statusMessages())
    {
        if (row.status != status)
            continue;
        if (credentialsProblem)
            *credentialsProblem = row.credentials;
        return QCoreApplication::translate("ErrorLogController", row.message);
    }
    return status.getDescription();
}

QString ErrorLogController::exportDiagnosticsData(const QDir&)
{
    return QString();
}
