#pragma once

class Communicator;

// Stand-in until its own screens and models come: holds the Communicator it will serve.
class ErrorLogController
{
public:
    explicit ErrorLogController(Communicator& communicator) : m_communicator(communicator) {}
    ErrorLogController(const ErrorLogController&) = delete;
    ErrorLogController& operator=(const ErrorLogController&) = delete;

    Communicator& communicator() const { return m_communicator; }

private:
    Communicator& m_communicator;
};
