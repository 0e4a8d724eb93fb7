#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// Every message of Qt's message functions while it exists, from any thread; a fatal one is printed
// and aborts, as Qt's own handler does.
class QtMessages
{
public:
    QtMessages()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&QtMessages::handle);
    }
    ~QtMessages()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;

    QStringList all() const
    {
        QMutexLocker guard(&m_lock);
        return m_messages;
    }
    int count(const QString& text) const { return all().count(text); }
    int countStartingWith(const QString& text) const
    {
        int found = 0;
        for (const QString& message : all())
            found += message.startsWith(text) ? 1 : 0;
        return found;
    }
    void clear()
    {
        QMutexLocker guard(&m_lock);
        m_messages.clear();
    }

private:
    static QtMessages*& current()
    {
        static QtMessages* instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        QtMessages* messages = current();
        if (messages == nullptr)
            return;
        QMutexLocker guard(&messages->m_lock);
        messages->m_messages.append(message);
        if (type == QtFatalMsg)
        {
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
            std::abort();
        }
    }

    mutable QMutex m_lock;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};
