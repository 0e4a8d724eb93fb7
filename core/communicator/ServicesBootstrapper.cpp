/*
 * Runs one segment of a start or stop walk under the walk lock, in the direction given by the
 * state at that moment and not by what was asked when it was queued. An id of -1 marks a first
 * segment, which must win a state change or find an aborted start; another id continues the walk
 * after that service's result.
 */
#include "ServicesBootstrapper.h"

#include "Communicator.h"
#include "CommunicatorImpl.h"
#include "CommunicatorStateChangedEvent.h"

#include <mutex>

ServicesBootstrapper::ServicesBootstrapper(CommunicatorImpl* communicator, const CLInteger& id,
                                           const CLStatusCode& status, bool pooled)
    : m_communicator(communicator), m_id(id), m_status(status), m_pooled(pooled)
{
}

ServicesBootstrapper::~ServicesBootstrapper() = default;

void ServicesBootstrapper::run()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_communicator->m_walkLock);
        switch (m_communicator->m_state.load())
        {
        case Communicator::COMMUNICATOR_STARTING:
        case Communicator::COMMUNICATOR_START_PENDING:
            handleServicesStart();
            break;
        case Communicator::COMMUNICATOR_STOPPING:
        case Communicator::COMMUNICATOR_START_ABORT:
        case Communicator::COMMUNICATOR_STOP_PENDING:
            handleServicesStop();
            break;
        default:
            break;
        }
    }
    // Done after the lock is released: at count 0 the destructor may go on, and m_walkLock must
    // not be in use by then.
    if (m_pooled)
        m_communicator->SegmentFinished();
}

void ServicesBootstrapper::handleServicesStart()
{
    CommunicatorImpl& impl = *m_communicator;
    // A log-out followed by a new log-in can leave two first segments queued. One of them wins the
    // exchange, the other returns, and the services are walked once.
    if (m_id.Value() == -1)
    {
        // The first segment begins the walk only from state 6; a log-out before it cancelled it.
        if (!impl.ChangeState(Communicator::COMMUNICATOR_START_PENDING, Communicator::COMMUNICATOR_STARTING,
                              "handleServicesStart"))
            return;
        impl.ClearServiceFailureInfo();
        impl.m_walk = CommunicatorImpl::WalkRecord();
        impl.SendStateChanged(Communicator::COMMUNICATOR_STARTING, 0);
    }
    else if (impl.m_state != Communicator::COMMUNICATOR_STARTING)
    {
        return;
    }
    impl.OnServiceStarted(m_id, m_status);
}

void ServicesBootstrapper::handleServicesStop()
{
    CommunicatorImpl& impl = *m_communicator;
    if (m_id.Value() == -1)
    {
        if (impl.m_state == Communicator::COMMUNICATOR_START_ABORT)
        {
            impl.AbortPausedStart();
            return;
        }
        if (!impl.ChangeState(Communicator::COMMUNICATOR_STOP_PENDING, Communicator::COMMUNICATOR_STOPPING,
                              "handleServicesStop"))
            return;
        impl.ClearServiceFailureInfo();
        impl.SendStateChanged(Communicator::COMMUNICATOR_STOPPING, 0);
    }
    else if (impl.m_state != Communicator::COMMUNICATOR_STOPPING &&
             impl.m_state != Communicator::COMMUNICATOR_START_ABORT)
    {
        return;
    }
    // An undo comes here as well, when a stop result it waited for arrives in the abort state.
    impl.OnServiceStopped(m_id, m_status);
}
