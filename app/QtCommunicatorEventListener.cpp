#include "QtCommunicatorEventListener.h"

#include "EventDispatcher.h"

#include <QCoreApplication>

QtCommunicatorEvent::QtCommunicatorEvent(CommunicatorEvent* event) : QEvent(Type()), m_event(event) {}

QtCommunicatorEvent::~QtCommunicatorEvent()
{
    delete m_event;
}

QEvent::Type QtCommunicatorEvent::Type()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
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
