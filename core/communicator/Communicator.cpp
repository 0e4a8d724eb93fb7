/*
 * Forwards each call to a CommunicatorImpl that it creates in the constructor and deletes in the
 * destructor. The class itself keeps no other state, so changes in behaviour belong in the
 * implementation, and its internals stay out of the public header.
 */
#include "Communicator.h"

#include "CommunicatorImpl.h"

Communicator::Communicator(int& argc, char** argv, const CLString& applicationName,
                           const CLString& applicationVersion)
    : m_impl(new CommunicatorImpl(*this, argc, argv, applicationName, applicationVersion))
{
}

Communicator::~Communicator()
{
    delete m_impl;
}

const CLString& Communicator::GetApplicationName() const
{
    return m_impl->GetName();
}

const CLString& Communicator::GetApplicationVersion() const
{
    return m_impl->GetVersion();
}

const CLString& Communicator::GetUserAgentId() const
{
    return m_impl->GetUserAgentId();
}

CLString Communicator::GetAppDataPath()
{
    return m_impl->GetAppDataPath();
}

CLString Communicator::GetMyDocumentsPath()
{
    return m_impl->GetMyDocumentsPath();
}

EventDispatcher& Communicator::Events()
{
    return m_impl->Events();
}

AsyncTaskRunner& Communicator::AsyncTasks()
{
    return m_impl->AsyncTasks();
}

Service* Communicator::GetService(int id) const
{
    return m_impl->GetService(id);
}

CLStatusCode Communicator::Initialize()
{
    return m_impl->Initialize();
}

bool Communicator::StartRegistration(const CLString& userName, const CLString& password)
{
    return m_impl->StartRegistration(userName, password);
}

bool Communicator::StopRegistration()
{
    return m_impl->StopRegistration();
}

Communicator::Status Communicator::GetStatus() const
{
    return m_impl->GetStatus();
}

CLStatusCode Communicator::getLastStatus() const
{
    return m_impl->GetLastStatus();
}
