#pragma once

class Communicator;

// Stand-in until its own screens and models come: holds the Communicator it will serve.
class CallsController
{
public:
    explicit CallsController(Communicator& communicator) : m_communicator(communicator) {}
    CallsController(const CallsController&) = delete;
    CallsController& operator=(const CallsController&) = delete;

    Communicator& communicator() const { return m_communicator; }

private:
    Communicator& m_communicator;
};
