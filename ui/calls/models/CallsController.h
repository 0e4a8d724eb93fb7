#pragma once

#include "CallsModel.h"

class Communicator;

// Holds the Communicator it serves and the current-calls model; the recent-calls model and the
// call handling are still to come.
class CallsController
{
public:
    explicit CallsController(Communicator& communicator) : m_communicator(communicator) {}
    CallsController(const CallsController&) = delete;
    CallsController& operator=(const CallsController&) = delete;

    Communicator& communicator() const { return m_communicator; }
    CallsModel* callsListModel() { return &m_callsListModel; }

private:
    Communicator& m_communicator;
    CallsModel m_callsListModel;
};
