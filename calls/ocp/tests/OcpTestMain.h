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
