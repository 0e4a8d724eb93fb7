#pragma once

// Shared by the call-centre client's test programs: a Qt application for the socket and timer
// tests, and a wait that runs the event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

inline bool WaitForCondition(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a while, e.g. to see that nothing more happens.
inline void RunEventLoop(int ms)
{
    WaitForCondition([] { return false; }, ms);
}

#define OCP_TEST_MAIN()                                                                                      \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        QCoreApplication application(argc, argv);                                                            \
        ::testing::InitGoogleTest(&argc, argv);                                                              \
        return RUN_ALL_TESTS();                                                                              \
    }

#include "OcpLogger.h"

#include <QStringList>

// Collects the call-centre client's log lines while it is registered.
class CapturingSink : public ocp::LogMsgCallback
{
public:
    explicit CapturingSink(Level lowest = 0) : m_lowest(lowest) { ocp::addLogMsgCallback(this); }
    ~CapturingSink() override { ocp::removeLogMsgCallback(this); }
    void logMessage(Level level, const QString& line) override
    {
        levels.append(level);
        lines.append(line);
    }
    Level logLevel() const override { return m_lowest; }
    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& line : lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QString all() const { return lines.join('\n'); }

    QStringList lines;
    QList<Level> levels;

private:
    Level m_lowest;
};
