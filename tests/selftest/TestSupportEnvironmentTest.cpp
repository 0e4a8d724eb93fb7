#include "ChildProcess.h"
#include "FreePort.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "<unset>";
}
} // namespace

TEST(TestSupportTempEnvironment, PointsVariablesIntoFolderAndRestoresThem)
{
    ::setenv("https_proxy", "http://127.0.0.1:9", 1);
    std::string home = Env("HOME");
    std::string tmp = Env("TMPDIR");
    std::string folder;
    {
        TempEnvironment env;
        folder = env.Path();
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        {
            EXPECT_EQ(Env(name).rfind(folder + "/", 0), 0u) << name;
            EXPECT_TRUE(std::filesystem::is_directory(Env(name))) << name;
        }
        struct stat info
        {
        };
        ASSERT_EQ(::stat(Env("XDG_RUNTIME_DIR").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(Env("https_proxy"), "<unset>");
        EXPECT_EQ(env.File("a.txt"), folder + "/a.txt");
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(Env("HOME"), home);
    EXPECT_EQ(Env("TMPDIR"), tmp);
    EXPECT_EQ(Env("https_proxy"), "http://127.0.0.1:9");
    ::unsetenv("https_proxy");
}

TEST(TestSupportFreePort, HandsOutDistinctUsablePorts)
{
    std::set<int> seen;
    for (int i = 0; i < 20; ++i)
    {
        int port = FreePort();
        EXPECT_GT(port, 1024);
        EXPECT_TRUE(seen.insert(port).second);
    }
    int pair = FreePortPair();
    EXPECT_EQ(pair % 2, 0);
    EXPECT_EQ(seen.count(pair), 0u);
}

// Two test programs running at once never hand out the same port, even when their searches start
// at the same place: a child forked after a first search draws the same random start and holds
// the same list of ports handed out.
TEST(TestSupportFreePort, ProgramsRunningAtOnceNeverShareAPort)
{
    FreePort();
    int fromChild[2];
    int toChild[2];
    ASSERT_EQ(0, ::pipe(fromChild));
    ASSERT_EQ(0, ::pipe(toChild));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(fromChild[0]);
        ::close(toChild[1]);
        std::string ports;
        for (int i = 0; i < 40; ++i)
            ports += std::to_string(FreePort()) + " ";
        const bool sent =
            ::write(fromChild[1], ports.data(), ports.size()) == static_cast<ssize_t>(ports.size());
        ::close(fromChild[1]);
        char go = 0;
        // Keeps its ports until the parent took its own.
        const bool released = ::read(toChild[0], &go, 1) >= 0;
        ::_exit(sent && released ? 0 : 1);
    }
    ::close(fromChild[1]);
    ::close(toChild[0]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(fromChild[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fromChild[0]);
    std::set<int> childPorts;
    std::istringstream words(text);
    for (int port; words >> port;)
        childPorts.insert(port);
    EXPECT_EQ(40u, childPorts.size());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(0u, childPorts.count(FreePort()));
    ::close(toChild[1]);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TestSupportChildProcess, ReportsExitCodeAndLog)
{
    TempEnvironment env;
    ChildProcess process;
    ASSERT_TRUE(process.Start({"sh", "-c", "echo \"out $GREETING\"; echo err >&2; exit 3"},
                              env.File("sh.log"), {{"GREETING", "hello"}}));
    EXPECT_EQ(process.Wait(5000), 3);
    EXPECT_FALSE(process.IsRunning());
    EXPECT_NE(process.LogText().find("out hello"), std::string::npos);
    EXPECT_NE(process.LogText().find("err"), std::string::npos);
}

TEST(TestSupportChildProcess, StopsGroupAndFailsForMissingProgram)
{
    TempEnvironment env;
    ChildProcess process;
    ASSERT_TRUE(process.Start({"sh", "-c", "sleep 60 & echo started; wait"}, env.File("sleep.log")));
    EXPECT_TRUE(WaitForLogLine(process, "started", 5000));
    EXPECT_TRUE(process.IsRunning());
    EXPECT_EQ(process.Wait(50), -1);
    pid_t group = process.Pid();
    process.Stop();
    EXPECT_FALSE(process.IsRunning());
    // Killed members linger briefly as zombies until init reaps them.
    EXPECT_TRUE(WaitUntil([group] { return ::kill(-group, 0) != 0; }, 3000))
        << "a member of the group survived";

    ChildProcess missing;
    EXPECT_FALSE(missing.Start({"/nonexistent/program"}, env.File("missing.log")));
    EXPECT_NE(missing.LogText().find("exec failed"), std::string::npos);
}

TEST(TestSupportChildProcess, GroupEndsWhenTestProcessDies)
{
    TempEnvironment env;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0)
    {
        // Stands in for a crashing test: starts a program with a child of its own and
        // vanishes without stopping it.
        ChildProcess process;
        pid_t group = -1;
        if (process.Start({"sh", "-c", "sleep 60 & echo started; wait"}, env.File("orphan.log")) &&
            WaitForLogLine(process, "started", 5000))
            group = ::getpgid(process.Pid());
        ::write(report[1], &group, sizeof group);
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t group = -1;
    ASSERT_EQ(::read(report[0], &group, sizeof group), static_cast<ssize_t>(sizeof group));
    ::close(report[0]);
    ::waitpid(helper, nullptr, 0);
    ASSERT_GT(group, 0);
    EXPECT_TRUE(WaitUntil([group] { return ::kill(-group, 0) != 0; }, 8000))
        << "the program outlived its test";
}
