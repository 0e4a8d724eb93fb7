#include "Service.h"

namespace
{

const wchar_t* const serviceNames[] = {
    L"Storage",
    L"Settings",
    L"Configuration",
    L"Operator",
    L"Logger",
    L"Auto Update",
    L"Connectivity",
    L"Login",
    L"Session",
    L"Contact Repositories",
    L"Address-Book",
    L"History",
    L"Audio Devices",
    L"Calls and Queues",
    L"Error Log",
    L"Short Messages Service",
    L"Presence (RFC 4235)",
    L"Lync Plugin",
};

} // namespace

Service::Service(const CLInteger& id, const CLString& name) : m_id(id), m_name(name)
{
    if (m_name.IsEmpty())
        m_name = NameOf(id.Value());
}

Service::~Service() = default;

CLStatusCode Service::Setup(const ServiceConfig&)
{
    return zel::makeCLStatusCode(zel::SC_NOT_IMPLEMENTED);
}

bool Service::Setup()
{
    return false;
}

CLStatusCode Service::Initialize()
{
    const CLStatusCode status = Setup(ServiceConfig());
    if (status != zel::makeCLStatusCode(zel::SC_NOT_IMPLEMENTED))
        return status;
    return Setup() ? CLStatusCode() : zel::makeCLStatusCode(zel::SC_UNKNOWN);
}

CLString Service::NameOf(int id)
{
    constexpr int count = sizeof serviceNames / sizeof serviceNames[0];
    if (id >= 0 && id < count)
        return CLString(serviceNames[id]);
    return CLString::Format(L"%d", id);
}

CLStatusCode zel::makeCLStatusCode(Service::Result_e result)
{
    switch (result)
    {
    case Service::RESULT_DONE:
        return CLStatusCode();
    case Service::RESULT_PENDING:
        return makeCLStatusCode(SC_PENDING);
    default:
        return makeCLStatusCode(SC_UNKNOWN);
    }
}
