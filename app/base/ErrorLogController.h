#pragma once

#include "CLStatusCode.h"
#include "ErrorLogModel.h"

#include <QDir>
#include <QObject>
#include <QString>

class Communicator;

// Holds the Communicator it serves and the error-log model built over it; writes the diagnostics
// archive and gives the user messages of status codes.
class ErrorLogController : public QObject
{
    Q_OBJECT
public:
    explicit ErrorLogController(Communicator& communicator, QObject* parent = nullptr);

    Communicator& communicator() const { return m_communicator; }
    ErrorLogModel* errorLogModel() { return &m_errorLogModel; }
    // Writes "brevon_diagnostics-<UTC seconds>.zip" into `directory`: the error log as
    // "errorLog.csv" and the application-data folder's "*.log" files. The archive's path, or empty
    // when the folder does not exist or nothing could be written. Runs on the caller's thread and
    // blocks it while it copies and compresses.
    QString exportDiagnosticsData(const QDir& directory);

    // The user message of a status, translated; the flag, when given, says whether the status is a
    // problem of the user's credentials. Success gives an empty text, a status without a message
    // of its own its category's text.
    static QString statusCodeDescription(const CLStatusCode& status, bool* credentialsProblem);

private:
    Communicator& m_communicator;
    ErrorLogModel m_errorLogModel;
};
