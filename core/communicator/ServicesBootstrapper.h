#pragma once

#include "CLInteger.h"
#include "CLStatusCode.h"

#include <QRunnable>

class CommunicatorImpl;

// One segment of a start or stop walk: continues the walk after the given service with the
// status that service reported (-1: from the beginning). A segment handed to Qt's global pool is
// deleted by the pool after run; one run inline belongs to its creator.
class ServicesBootstrapper : public QRunnable
{
public:
    ServicesBootstrapper(CommunicatorImpl* communicator, const CLInteger& id, const CLStatusCode& status,
                         bool pooled);
    ~ServicesBootstrapper() override;

    // A pool thread for a first segment, else the GUI thread. Takes the walk lock for the whole
    // segment.
    void run() override;

private:
    void handleServicesStart();
    void handleServicesStop();

    CommunicatorImpl* m_communicator;
    CLInteger m_id;
    CLStatusCode m_status;
    bool m_pooled;
};
