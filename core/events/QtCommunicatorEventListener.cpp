#include "QtCommunicatorEventListener.h"

#include "EventDispatcher.h"

#include <QCoreApplication>

QtCommunicatorEvent::QtCommunicatorEvent(CommunicatorEvent* event) : QEvent(Type()), m_event(event) {}

QtCommunicatorEvent::~QtCommunicatorEvent()
{
    delete m_event;
}

namespace
{

// Registered during static initialisation, before main runs.
const QEvent::Type bridgeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

QEvent::Type QtCommunicatorEvent::Type()
{
    return bridgeEventType;
}

QtCommunicatorEventListener::QtCommunicatorEventListener(EventDispatcher& dispatcher, QObject* parent)
    : QObject(parent), m_dispatcher(dispatcher)
{
}

void QtCommunicatorEventListener::OnEvent(const CommunicatorEvent& event)
{
    QCoreApplication::postEvent(this, new QtCommunicatorEvent(new CommunicatorEvent(event)));
}

bool QtCommunicatorEventListener::event(QEvent* event)
{
    if (event->type() != QtCommunicatorEvent::Type())
        return QObject::event(event);
    m_dispatcher.DispatchEvent(static_cast<QtCommunicatorEvent*>(event)->GetEvent());
    return true;
}
