#include "ChildProcess.h"
#include "ProgramFiles.h"
#include "SplashTiming.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace
{

// As an earlier start leaves it: the terms accepted.
void storeAcceptedTerms(const TempEnvironment& environment)
{
    StoreProgramSettings(environment, "[General]\nAcceptedEulaVersion=1\n");
}

// The first-run answers stored, so that a start goes straight to the login window (operator 1 is
// KV-UK).
void storeFirstRunAnswers(const TempEnvironment& environment)
{
    StoreProgramSettings(environment,
                         "[General]\nInstallOperator=1\nInstallLanguage=en_GB\nAcceptedEulaVersion=1\n");
}

// The files of Mesa's OpenGL that a process has mapped: its GLX vendor library, its DRI drivers and
// LLVM. (The GL dispatch libraries of glvnd come with Qt's own GUI library and weigh little.)
std::string mesaFiles(pid_t pid)
{
    std::istringstream maps(ProgramFileText("/proc/" + std::to_string(pid) + "/maps"));
    std::string found;
    for (std::string line; std::getline(maps, line);)
    {
        const std::size_t path = line.find('/');
        if (path == std::string::npos)
            continue;
        const std::string file = line.substr(path);
        if ((file.find("libGLX_mesa") != std::string::npos || file.find("/dri/") != std::string::npos ||
             file.find("libLLVM") != std::string::npos) &&
            found.find(file) == std::string::npos)
            found += file + "\n";
    }
    return found;
}

struct ProgramRun
{
    int exitCode;
    QByteArray log;
    QByteArray standardError;
    bool crashed;
};

// Starts the built program as a user would, lets it run for a moment when it does not end by
// itself, and answers its exit code (-1 when it was still running), its log file and what it wrote
// on the standard error. `change` adjusts the program's environment.
ProgramRun runProgram(const TempEnvironment& environment, const QStringList& arguments,
                      const std::function<void(QProcessEnvironment&)>& change = {})
{
    QProcess program;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    if (change)
        change(variables);
    program.setProcessEnvironment(variables);
    program.start(QStringLiteral(BREVON_PROGRAM), arguments);
    int exitCode = -1;
    if (program.waitForFinished(8000))
        exitCode = program.exitCode();
    else
    {
        program.kill();
        program.waitForFinished();
    }
    QFile log(QString::fromStdString(environment.File("home/.local/share/Korvane Brevon/brevon.log")));
    log.open(QIODevice::ReadOnly);
    return {exitCode, log.readAll(), program.readAllStandardError(),
            exitCode != -1 && program.exitStatus() == QProcess::CrashExit};
}

TEST(ProgramStartTest, SplashStaysOneAndAHalfSecondsOnAFastStart)
{
    EXPECT_EQ(splashCloseDelay(300), 1200);
    EXPECT_EQ(splashCloseDelay(999), 501);
    EXPECT_EQ(splashCloseDelay(1000), 0);
    EXPECT_EQ(splashCloseDelay(4000), 0);
}

TEST(ProgramStartTest, StylesheetsOptionInEitherFormAndUnknownOptionsAreIgnored)
{
    TempEnvironment environment;
    storeAcceptedTerms(environment);
    const QString missing = QString::fromStdString(environment.File("no-such-sheets"));
    for (const QStringList& arguments :
         {QStringList{"-frobnicate", "-opCo", "KV-UK", "-stylesheets-dir", missing},
          QStringList{"-opCo", "KV-UK", "--stylesheets-dir=" + missing}})
    {
        const ProgramRun run = runProgram(environment, arguments);
        EXPECT_EQ(run.exitCode, -1) << "the program keeps running";
        EXPECT_TRUE(run.log.contains(("Invalid stylesheets dir: " + missing).toUtf8()));
        // Qt messages reach the log under the GUI tag with their file and line.
        EXPECT_TRUE(QString::fromUtf8(run.log).contains(QRegularExpression(
            QStringLiteral("WARNING \\| TS_GUI +\\| QuillonApplication\\.cpp:\\d+ \\| Invalid"))));
    }
}

// On an X server the program draws without OpenGL, so Qt loads no Mesa, unless the user's
// environment names a GL integration of Qt's: that choice stands.
TEST(ProgramStartTest, OnAnXServerMesaIsLoadedOnlyWhenTheUserNamesAGlIntegration)
{
    if (!XvfbServer::Available())
        GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/install-deps.sh installs them)";
    TempEnvironment environment;
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start(environment.MakeDirectory("xvfb"))) << xvfb.LogText();
    storeFirstRunAnswers(environment);
    QDir().mkpath(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
    for (const char* integration : {"", "xcb_glx"})
    {
        SCOPED_TRACE(std::string("QT_XCB_GL_INTEGRATION=") + integration);
        ChildProcess program;
        ASSERT_TRUE(program.Start({BREVON_PROGRAM, "-opCo", "KV-UK"},
                                  environment.File(std::string("program-") + integration + ".log"),
                                  {{"DISPLAY", xvfb.Display()},
                                   {"QT_QPA_PLATFORM", "xcb"},
                                   {"QT_XCB_GL_INTEGRATION", integration}}));
        std::vector<std::string> windows;
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                windows = xvfb.VisibleWindows(program.Pid(), "Korvane Brevon");
                return !windows.empty() || program.HasExited();
            },
            60000));
        ASSERT_FALSE(windows.empty()) << program.LogText();
        const std::string mesa = mesaFiles(program.Pid());
        if (*integration == '\0')
        {
            EXPECT_EQ(mesa, "");
            EXPECT_TRUE(xvfb.SaveWindowPicture(windows.front(),
                                               BREVON_TEST_ARTIFACTS_DIR "/program-login-without-gl.png"));
        }
        else
            EXPECT_NE(mesa.find("libGLX_mesa"), std::string::npos) << mesa;
        program.Stop();
    }
}

// Without a display Qt ends the program before any log exists: its message still reaches the
// standard error.
TEST(ProgramStartTest, WithoutADisplayQtsMessageReachesTheStandardError)
{
    TempEnvironment environment;
    storeAcceptedTerms(environment);
    for (const char* display : {"", ":93127"})
    {
        const ProgramRun run =
            runProgram(environment, {"-opCo", "KV-UK"},
                       [display](QProcessEnvironment& variables)
                       {
                           variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                           if (*display)
                               variables.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
                           else
                               variables.remove(QStringLiteral("DISPLAY"));
                       });
        EXPECT_NE(run.exitCode, -1) << "the program ends at once";
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.standardError.contains("could not connect to display"))
            << display << ": " << run.standardError.constData();
    }
}

// A log that cannot be opened (a folder in its place) does not swallow what was said before: the
// messages of the start go to the standard error.
TEST(ProgramStartTest, MessagesOfTheStartGoToTheStandardErrorWhenTheLogCannotBeOpened)
{
    TempEnvironment environment;
    storeAcceptedTerms(environment);
    environment.MakeDirectory("home/.local/share/Korvane Brevon/brevon.log");
    const QString missing = QString::fromStdString(environment.File("no-such-sheets"));
    const ProgramRun run = runProgram(environment, {"-opCo", "KV-UK", "-stylesheets-dir", missing});
    EXPECT_EQ(run.exitCode, -1) << "the program keeps running";
    EXPECT_TRUE(run.standardError.contains(("Invalid stylesheets dir: " + missing).toUtf8()))
        << run.standardError.constData();
}

} // namespace

namespace
{

TEST(ProgramStartTest, InstalledProgramFindsItsOperatorFileAndItsDesktopEntryIsValid)
{
    TempEnvironment environment;
    storeAcceptedTerms(environment);
    const QString prefix = QString::fromStdString(environment.MakeDirectory("prefix"));
    QProcess install;
    install.start(QStringLiteral("cmake"), {"--install", BREVON_BINARY_DIR, "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
    for (const char* file :
         {"bin/korvane-brevon", "share/korvane-brevon/operators.cfg",
          "share/korvane-brevon/sounds/sound-test.wav",
          "share/korvane-brevon/sounds/call-ringing_incoming.wav", "share/korvane-brevon/sounds/pop.wav",
          "share/applications/korvane-brevon.desktop", "share/icons/hicolor/256x256/apps/korvane-brevon.png",
          "share/doc/korvane-brevon/LICENSE-OpenSans.txt"})
        EXPECT_TRUE(QFile::exists(prefix + "/" + file)) << file;

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"),
                   {prefix + "/share/applications/korvane-brevon.desktop"});
    ASSERT_TRUE(validate.waitForFinished());
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();

    // Without its operator file the start would end at once with exit code 1.
    QProcess program;
    program.start(prefix + "/bin/korvane-brevon", {"-opCo", "KV-UK"});
    EXPECT_FALSE(program.waitForFinished(4000)) << "exit code " << program.exitCode();
    program.kill();
    program.waitForFinished();
}

} // namespace
