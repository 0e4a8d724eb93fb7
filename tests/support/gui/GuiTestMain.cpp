// The main of the GUI test programs: Qt's offscreen platform (unless the environment names
// another), the embedded resource bundle registered, and one QApplication for the whole run.
// Built a second time with BREVON_TESTS_CREATE_APPLICATION for the programs whose tests each
// create the application object themselves, in a fresh home: that build makes no QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    Q_INIT_RESOURCE(brevon);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef BREVON_TESTS_CREATE_APPLICATION
    return RUN_ALL_TESTS();
#else
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
#endif
}
