#include "ServiceManager.h"

#include "LoggerFacade.h"
#include "Service.h"

#include <mutex>

namespace
{

LoggerFacade logger(L"ServiceManager");

const int startOrder[ServiceManager::ServiceCount] = {4,  0,  1,  2, 3,  5,  6,  7,  8,
                                                      14, 11, 17, 9, 10, 13, 12, 15, 16};

std::mutex creatorsLock;
ServiceManager::ServiceCreator creators[ServiceManager::ServiceCount];

bool IsOption(const char* argument, const wchar_t* option)
{
    return CLString(argument, CLFixedString::CONVERSION_LATIN1).Equals(option, true);
}

} // namespace

ServiceManager::ServiceManager(int& argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
    {
        const char* argument = argv[i];
        if (argument[0] != '-')
            continue;
        if (IsOption(argument, L"-opCo"))
            m_operatorId.SetText(argv[++i], CLFixedString::CONVERSION_LATIN1);
        else if (IsOption(argument, L"-config"))
            m_operatorFilePath.SetText(argv[++i], CLFixedString::CONVERSION_LATIN1);
    }
    for (int id : startOrder)
        m_registrations.Add(new CLInteger(id));
}

ServiceManager::~ServiceManager()
{
    CLList<CLInteger> stopOrder;
    GetStopOrder(stopOrder, CLInteger(-1));
    for (const CLInteger* id : stopOrder)
        delete m_services.Remove(*id);
}

void ServiceManager::SetServiceCreator(int id, ServiceCreator creator)
{
    if (id < 0 || id >= ServiceCount)
        return;
    std::lock_guard<std::mutex> lock(creatorsLock);
    creators[id] = std::move(creator);
}

void ServiceManager::ClearServiceCreators()
{
    std::lock_guard<std::mutex> lock(creatorsLock);
    for (ServiceCreator& creator : creators)
        creator = nullptr;
}

CLStatusCode ServiceManager::Initialize(Communicator* communicator)
{
    if (communicator == nullptr)
        return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    if (m_communicator != nullptr)
        return CLStatusCode();
    m_communicator = communicator;
    logger.Debug("Initialize", L"Creating services...");

    for (const CLInteger* id : m_registrations)
    {
        CLStatusCode status;
        Service* service = NewService(*id, &status);
        if (service == nullptr)
        {
            logger.Error("Initialize",
                         CLString::Format(L"Failed to create service with ID %d: %s", id->Value(),
                                          CLString(status.getDescription()).ToUnicode()));
            return status;
        }
        m_services.Put(*id, service);
        logger.Debug("Initialize", CLString::Format(L"Created service %d '%s'", id->Value(),
                                                    service->GetName().ToUnicode()));
    }

    for (const CLInteger* id : m_registrations)
    {
        Service* service = m_services.Get(*id);
        const CLStatusCode status = service->Initialize();
        if (status.code() != 0 && !status.isNonError())
        {
            logger.Error("Initialize", CLString::Format(L"Failed to setup service %d '%s': %s", id->Value(),
                                                        service->GetName().ToUnicode(),
                                                        CLString(status.getDescription()).ToUnicode()));
            return status;
        }
    }
    return CLStatusCode();
}

Service* ServiceManager::NewService(const CLInteger& id, CLStatusCode* status)
{
    CLStatusCode result;
    Service* service = nullptr;
    if (id.Value() < 0 || id.Value() >= ServiceCount)
    {
        result = zel::makeCLStatusCode(zel::SC_NOT_FOUND);
    }
    else
    {
        ServiceCreator creator;
        {
            std::lock_guard<std::mutex> lock(creatorsLock);
            creator = creators[id.Value()];
        }
        if (creator)
            service = creator(*this);
        if (service == nullptr)
            result = zel::makeCLStatusCode(zel::SC_NOT_IMPLEMENTED);
    }
    if (status != nullptr)
        *status = result;
    return service;
}

void ServiceManager::GetStartOrder(CLList<CLInteger>& list, const CLInteger& id) const
{
    list.Clear();
    bool found = id.Value() == -1;
    for (const CLInteger* registered : m_registrations)
    {
        if (found)
            list.Add(new CLInteger(*registered));
        else if (*registered == id)
            found = true;
    }
}

void ServiceManager::GetStopOrder(CLList<CLInteger>& list, const CLInteger& id) const
{
    list.Clear();
    CLList<CLInteger> reversed;
    for (const CLInteger* registered : m_registrations)
    {
        if (*registered == id)
        {
            // The ids gathered so far, newest first.
            for (CLInteger* gathered : reversed)
                list.Add(gathered);
            reversed.RemoveAll();
            return;
        }
        CLListIterator<CLInteger> head(reversed);
        reversed.Insert(head, new CLInteger(*registered));
    }
    for (CLInteger* gathered : reversed)
        list.Add(gathered);
    reversed.RemoveAll();
}
