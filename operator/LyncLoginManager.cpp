#include "LyncLoginManager.h"

#include "Communicator.h"

#include <QDebug>

struct LyncLoginManager::Private
{
    Communicator* communicator;
};

LyncLoginManager::LyncLoginManager(Communicator* communicator)
    : Service(CLInteger(17), CLString()), m_private(new Private{communicator})
{
}

LyncLoginManager::~LyncLoginManager()
{
    delete m_private;
}

CLStatusCode LyncLoginManager::Start()
{
    return CLStatusCode();
}

CLStatusCode LyncLoginManager::Stop()
{
    return CLStatusCode();
}

CLStatusCode LyncLoginManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

bool LyncLoginManager::Setup()
{
    return true;
}

bool LyncLoginManager::IsLyncReady() const
{
    return true;
}

void LyncLoginManager::SetBusy(bool busy)
{
    qDebug("LyncManager - set busy %s", busy ? "true" : "false");
}

LyncLoginManager* Communicator::Lync()
{
    return ServiceAs<LyncLoginManager>(17);
}
