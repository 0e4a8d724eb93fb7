#include "ErrorLogController.h"

#include "AccountInfo.h"
#include "CSVWriter.h"
#include "Communicator.h"
#include "CommunicatorStatusCategory.h"
#include "ConnectivityManager.h"
#include "LoginManager.h"
#include "OperatorStatusCategory.h"
#include "StorageStatusCategory.h"
#include "ZipCompressor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

ErrorLogController::ErrorLogController(Communicator& communicator, QObject* parent)
    : QObject(parent), m_communicator(communicator), m_errorLogModel(communicator)
{
}

QString ErrorLogController::exportDiagnosticsData(const QDir& directory)
{
    if (!directory.exists())
        return QString();
    QTemporaryDir collected;
    if (!collected.isValid())
        return QString();

    const QString csvPath = collected.path() + QDir::separator() + QStringLiteral("errorLog.csv");
    const CLStatusCode written = CSVWriter().writeToFile(csvPath, &m_errorLogModel);
    if (!written.isNonError())
    {
        qWarning("Failed to write %s", qUtf8Printable(csvPath));
        return QString();
    }

    const QDir appData(m_communicator.GetAppDataPath().ToQStringExact());
    for (const QString& name : appData.entryList({QStringLiteral("*.log")}, QDir::Files))
        QFile::copy(appData.filePath(name), collected.path() + QDir::separator() + name);

    const QString archive = directory.filePath(
        QStringLiteral("brevon_diagnostics-%1.zip").arg(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()));
    const bool replaced = QFileInfo::exists(archive);
    if (!ZipCompressor::compressFolder(collected.path(), archive,
                                       {QStringLiteral("*.log"), QStringLiteral("*.csv")}, false))
    {
        // An archive cut short is no use to anyone: it goes too.
        if (!replaced)
            QFile::remove(archive);
        return QString();
    }
    return archive;
}
