#pragma once

#include "CLStatusCode.h"
#include "ErrorLogModel.h"

#include <QDir>
#include <QString>

class Communicator;

// Holds the Communicator it serves, the error-log model and the user messages of status codes. The
// diagnostics export is still to come: until then it writes nothing.
class ErrorLogController
{
public:
    explicit ErrorLogController(Communicator& communicator) : m_communicator(communicator) {}
    ErrorLogController(const ErrorLogController&) = delete;
    ErrorLogController& operator=(const ErrorLogController&) = delete;

    Communicator& communicator() const { return m_communicator; }
    ErrorLogModel* errorLogModel() { return &m_errorLogModel; }
    // Writes the diagnostics archive into `directory`; its path, or empty when nothing was written.
    QString exportDiagnosticsData(const QDir& directory);

    // The user message of a status, translated; the flag, when given, says whether the status is a
    // problem of the user's credentials. Success gives an empty text, a status without a message
    // of its own its category's text.
    static QString statusCodeDescription(const CLStatusCode& status, bool* credentialsProblem);

private:
    Communicator& m_communicator;
    ErrorLogModel m_errorLogModel;
};
