#pragma once

#include "CLInteger.h"
#include "CLStatusCode.h"
#include "CLString.h"

// The set-up parameters of a service; this system passes none.
struct ServiceConfig
{
};

// A manager of the core: a fixed id and display name, set up once at program start, started at
// log-in and stopped at log-out by the Communicator's walks. Start and Stop are called on the
// thread of the walk (a thread of Qt's global pool, or the GUI thread when a walk resumes); a
// service that cannot finish at once answers SC_PENDING and reports later with a
// ServiceResultEvent.
class Service
{
public:
    // The services' own result kind: 1 done, 2 pending, anything else failed.
    enum Result_e
    {
        RESULT_DONE = 1,
        RESULT_PENDING = 2,
        RESULT_FAILED = 3,
    };

    // An empty name takes the name of the id: the service table's for 0 to 17, the decimal id
    // otherwise.
    Service(const CLInteger& id, const CLString& name);
    virtual ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    virtual CLStatusCode Start() = 0;
    virtual CLStatusCode Stop() = 0;
    // A service implements one of the two set-up forms; the base answers SC_NOT_IMPLEMENTED.
    virtual CLStatusCode Setup(const ServiceConfig& config);
    // The base answers false.
    virtual bool Setup();

    // Sets the service up: Setup(config), or Setup() when that is not implemented (false gives
    // SC_UNKNOWN).
    CLStatusCode Initialize();

    const CLInteger& GetId() const { return m_id; }
    const CLString& GetName() const { return m_name; }

    // The display name of a service id: the table's for 0 to 17, the decimal id otherwise.
    static CLString NameOf(int id);

private:
    CLInteger m_id;
    CLString m_name;
};

namespace zel
{
// 1 gives success, 2 SC_PENDING, anything else SC_UNKNOWN (all "default").
CLStatusCode makeCLStatusCode(Service::Result_e result);
} // namespace zel
