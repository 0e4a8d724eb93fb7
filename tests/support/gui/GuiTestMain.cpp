// The main of the GUI test programs: Qt's offscreen platform (unless the environment names
// another), the embedded resource bundle registered, and one QApplication while the tests run
// (not while the program only lists them). Built a second time with
// BREVON_TESTS_CREATE_APPLICATION for the programs whose tests each create the application object
// themselves, in a fresh home: that build makes no QApplication.
#include <gtest/gtest.h>

#include "GuiTestMain.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <private/qabstractanimation_p.h>

#include <memory>

// Qt's own short animations (the fade of a line edit's clear button) run on after their widget is
// gone and delete themselves when they stop: let the last ones stop, within a bound, so that they
// do not outlive the application and read as leaks. An animation just started reaches the
// animation timer's count through two queued calls.
void EndQtAnimations()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    QElapsedTimer bound;
    bound.start();
    QUnifiedTimer* animations = QUnifiedTimer::instance(false);
    while (animations != nullptr && animations->runningAnimationCount() > 0 && bound.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace
{

class ApplicationEnvironment : public ::testing::Environment
{
public:
    ApplicationEnvironment(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}
    void SetUp() override { m_application = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override
    {
        EndQtAnimations();
        m_application.reset();
    }

private:
    int& m_argc;
    char** m_argv;
    std::unique_ptr<QApplication> m_application;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    Q_INIT_RESOURCE(brevon);
    ::testing::InitGoogleTest(&argc, argv);
#ifndef BREVON_TESTS_CREATE_APPLICATION
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment(argc, argv));
#endif
    return RUN_ALL_TESTS();
}
