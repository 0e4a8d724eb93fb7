// The main of the GUI test programs: Qt's offscreen platform (unless the environment names
// another), the embedded resource bundle registered, and one QApplication while the tests run
// (not while the program only lists them). Built a second time with
// BREVON_TESTS_CREATE_APPLICATION for the programs whose tests each create the application object
// themselves, in a fresh home: that build makes no QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

#include <memory>

namespace
{

class ApplicationEnvironment : public ::testing::Environment
{
public:
    ApplicationEnvironment(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}
    void SetUp() override { m_application = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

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
