#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

// Runs the Qt event loop of the test's QCoreApplication until `done` holds or the generous
// bound passes; answers whether `done` held.
inline bool RunEventsUntil(const std::function<bool()>& done, int boundMilliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > boundMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a while, so that whatever is queued gets delivered. What was posted
// before the call is delivered even when a loaded machine lets the whole while pass at once.
inline void RunEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::sendPostedEvents();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (timer.elapsed() < milliseconds);
}

inline bool OnGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}
