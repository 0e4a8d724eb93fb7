#pragma once

#include "CLStatusCode.h"

#include <QString>

class Communicator;

// Holds the Communicator it serves and the user messages of status codes; its error-log model
// and diagnostics export are still to come.
class ErrorLogController
{
public:
    explicit ErrorLogController(Communicator& communicator) : m_communicator(communicator) {}
    ErrorLogController(const ErrorLogController&) = delete;
    ErrorLogController& operator=(const ErrorLogController&) = delete;

    Communicator& communicator() const { return m_communicator; }

    // The user message of a status, translated; the flag, when given, says whether the status is a
    // problem of the user's credentials. Success gives an empty text, a status without a message
    // of its own its category's text.
    static QString statusCodeDescription(const CLStatusCode& status, bool* credentialsProblem);

private:
    Communicator& m_communicator;
};
