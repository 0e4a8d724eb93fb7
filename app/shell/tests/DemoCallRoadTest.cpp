// The real program on a private X server, driven with xdotool as a person drives it: the demo login,
// a simulated incoming call answered and hung up from its window, a number dialled from the
// contacts tab, and the quit. Pictures of each step go under the build's test-artifacts/e2e/.
#include "ChildProcess.h"
#include "ProgramFiles.h"
#include "StorageTestEnvironment.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QString>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr int kWaitMs = 60000;

class DemoCallRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!XvfbServer::Available())
            GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/install-deps.sh installs them)";
        ASSERT_TRUE(xvfb.Start(environment.MakeDirectory("xvfb"))) << xvfb.LogText();
        // The first-run answers: ZO-RU in English, the terms accepted.
        StoreProgramSettings(environment,
                             "[General]\nInstallOperator=0\nInstallLanguage=en_GB\nAcceptedEulaVersion=1\n");
        QDir().mkpath(QString::fromStdString(pictures));
    }

    bool xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr)
    {
        return xvfb.Xdotool(arguments, output);
    }
    // The program's visible windows with a name, but the main window: its menus, dialogs and call
    // windows.
    std::vector<std::string> otherWindows()
    {
        std::vector<std::string> windows;
        for (const std::string& window : xvfb.VisibleWindows(program.Pid(), ""))
            if (window != mainWindow && !windowName(window).empty())
                windows.push_back(window);
        return windows;
    }
    // The window's title, without the program's name that the X window's name adds.
    std::string windowName(const std::string& window)
    {
        std::string name;
        xdotool({"getwindowname", window}, &name);
        name = name.substr(0, name.find('\n'));
        const std::size_t suffix = name.rfind(" \u2014 Korvane Brevon");
        return suffix == std::string::npos ? name : name.substr(0, suffix);
    }
    // The window's place and size, from xdotool's shell form.
    std::map<std::string, int> geometry(const std::string& window)
    {
        std::string text;
        std::map<std::string, int> values;
        if (!xdotool({"getwindowgeometry", "--shell", window}, &text))
            return values;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
        {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        }
        return values;
    }
    // A left click at (x, y) of the window; negative coordinates count from its right or bottom
    // edge.
    void click(const std::string& window, int x, int y)
    {
        std::map<std::string, int> size = geometry(window);
        ASSERT_FALSE(size.empty()) << window;
        if (x < 0)
            x += size["WIDTH"];
        if (y < 0)
            y += size["HEIGHT"];
        ASSERT_TRUE(
            xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}));
    }
    void picture(const std::string& name)
    {
        EXPECT_TRUE(xvfb.SaveWindowPicture("root", pictures + name + ".png"));
    }
    // The one window the program shows beside its main window; empty when none came.
    std::string nextWindow(int timeoutMs = kWaitMs)
    {
        std::vector<std::string> windows;
        WaitUntil([&] { return (windows = otherWindows()).size() == 1 || program.HasExited(); }, timeoutMs);
        return windows.size() == 1 ? windows.front() : std::string();
    }
    bool nameStarts(const std::string& window, const std::string& text)
    {
        return WaitUntil([&] { return windowName(window).rfind(text, 0) == 0; }, kWaitMs);
    }
    bool closed(const std::string& window)
    {
        return WaitUntil(
            [&]
            {
                const std::vector<std::string> windows = otherWindows();
                return std::find(windows.begin(), windows.end(), window) == windows.end();
            },
            kWaitMs);
    }
    // Opens the main window's menu (its button at the top right) and picks the entry `ups` steps up
    // from the top, through its last entries.
    void chooseFromMenu(int ups, const std::string& shot)
    {
        click(mainWindow, -12, 10);
        ASSERT_TRUE(WaitUntil([&] { return !otherWindows().empty(); }, kWaitMs)) << "no menu";
        if (!shot.empty())
            picture(shot);
        for (int up = 0; up < ups; ++up)
            ASSERT_TRUE(xdotool({"key", "Up"}));
        ASSERT_TRUE(xdotool({"key", "Return"}));
    }
    // Each row of the user's call history: name, number and direction (1 incoming).
    std::vector<std::string> history()
    {
        QDirIterator files(QString::fromStdString(environment.File("home/.local/share")),
                           {QStringLiteral("user_SNAPSHOT_2.db3")}, QDir::Files,
                           QDirIterator::Subdirectories);
        if (!files.hasNext())
            return {"<no user database>"};
        SqliteFile database(files.next().toStdString());
        return database.Texts(
            "SELECT from_name || ' ' || from_number || ' ' || incoming FROM History ORDER BY id");
    }

    TempEnvironment environment;
    XvfbServer xvfb;
    ChildProcess program;
    std::string mainWindow;
    const std::string pictures = BREVON_TEST_ARTIFACTS_DIR "/e2e/";
};

// The stored first-run answers choose ZO-RU in English (a company named on the command line would
// be current before they are read, and its own language, Portuguese, would show).
TEST_F(DemoCallRoadTest, TheDemoUserAnswersASimulatedCallAndDialsANumber)
{
    ASSERT_TRUE(program.Start({BREVON_PROGRAM}, environment.File("program.log"),
                              {{"DISPLAY", xvfb.Display()}, {"QT_QPA_PLATFORM", "xcb"}}));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            windows = xvfb.VisibleWindows(program.Pid(), "Korvane Brevon");
            return !windows.empty() || program.HasExited();
        },
        kWaitMs));
    ASSERT_FALSE(windows.empty()) << program.LogText();
    mainWindow = windows.front();
    // No window manager: the keyboard goes where it is sent.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", mainWindow}));
    picture("01-login");
    ASSERT_TRUE(xdotool({"type", "kiosk"}));
    ASSERT_TRUE(xdotool({"key", "Tab"}));
    ASSERT_TRUE(xdotool({"type", "x"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    // The screens load the address book once they have seen the login: the shell is up.
    const std::string log = environment.File("home/.local/share/Korvane Brevon/brevon.log");
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const std::string text = ProgramFileText(log);
            const std::size_t started = text.find("state changed to STATE_STARTED");
            return started != std::string::npos &&
                   text.find("Loading contacts list", started) != std::string::npos;
        },
        kWaitMs))
        << program.LogText();
    picture("02-logged-in");

    // The menu's last entries: "Simulate calls", then "Quit".
    chooseFromMenu(2, "03-menu");
    const std::string ringing = nextWindow();
    ASSERT_FALSE(ringing.empty()) << program.LogText();
    ASSERT_TRUE(nameStarts(ringing, "Ringing...")) << windowName(ringing);
    picture("04-ringing");
    // The buttons sit at the right end of the call window: answer, then hang up.
    click(ringing, -76, 29);
    ASSERT_TRUE(nameStarts(ringing, "Active - 00:0")) << windowName(ringing);
    picture("05-active");
    click(ringing, -30, 29);
    ASSERT_TRUE(closed(ringing));
    picture("06-hung-up");

    // A number typed into the contacts tab's search becomes its own row, which calls it.
    click(mainWindow, 168, 75);
    ASSERT_TRUE(xdotool({"type", "123"}));
    std::string dialled;
    for (int attempt = 0; attempt < 30 && dialled.empty(); ++attempt)
    {
        click(mainWindow, 165, 117);
        ASSERT_TRUE(xdotool({"key", "Return"}));
        dialled = nextWindow(2000);
    }
    ASSERT_FALSE(dialled.empty()) << program.LogText();
    ASSERT_TRUE(nameStarts(dialled, "Active - ")) << windowName(dialled);
    picture("07-dialled");
    click(dialled, -30, 29);
    ASSERT_TRUE(closed(dialled));

    chooseFromMenu(1, "");
    const std::string question = nextWindow();
    ASSERT_FALSE(question.empty());
    picture("08-quit");
    // OK, left of the default Cancel.
    click(question, -136, -22);
    EXPECT_EQ(program.Wait(kWaitMs), 0) << program.LogText();
    EXPECT_EQ(history(), (std::vector<std::string>{"Joana Silva +351211234567 1", " 123 0"}));
}

} // namespace
