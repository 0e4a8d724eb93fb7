#include "PlatformDesktop.h"

#include "CLString.h"
#include "TestTempFolder.h"

#include "DesktopDoubles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// One application object for the whole program: the session bus delivers through event loops.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "PlatformDesktopTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    Q_UNUSED(application);
}

// Qt keeps the process's first session-bus connection, so only the first test to reach the bus
// chooses which bus that is. CTest runs every test in a process of its own.
bool sessionBusReached = false;

CLString PathOf(const std::string& bytes)
{
    return CLString(bytes.c_str(), CLFixedString::CONVERSION_LATIN1);
}

class PlatformDesktopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(m_temp.IsValid());
        for (const char* scheme : {"https", "http", "tel", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_opened, "open");
    }
    void TearDown() override
    {
        for (const char* scheme : {"https", "http", "tel", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    TestTempFolder m_temp;
    OpenedUrls m_opened;
};

TEST_F(PlatformDesktopTest, OpenUrlWritesBlanksAsPercentTwenty)
{
    MacOpenUrl(L"https://example.com/help/user guide.html?q=a b");
    ASSERT_EQ(1, m_opened.urls.size());
    EXPECT_EQ(QByteArray("https://example.com/help/user%20guide.html?q=a%20b"),
              m_opened.urls.at(0).toEncoded());

    MacOpenUrl(L"tel:+441234567");
    ASSERT_EQ(2, m_opened.urls.size());
    EXPECT_EQ(QByteArray("tel:+441234567"), m_opened.urls.at(1).toEncoded());
}

TEST_F(PlatformDesktopTest, OpenUrlOpensNothingForAnUnparsableUrl)
{
    MacOpenUrl(L"http://[not-an-address]/x");
    MacOpenUrl(L"https://example.com/%zz");
    EXPECT_TRUE(m_opened.urls.isEmpty());
}

TEST_F(PlatformDesktopTest, RevealWithoutSessionBusOpensTheContainingFolder)
{
    if (sessionBusReached)
        GTEST_SKIP() << "this process has reached a session bus already";
    sessionBusReached = true;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_temp.File("no-bus")).c_str(), 1);
    const std::string folder = m_temp.File("Downloads/Mises \xc3\xa0 jour");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/brevon update.pkg") << "package";

    EXPECT_TRUE(PlatformRevealFile(PathOf(folder + "/brevon update.pkg")));
    ASSERT_EQ(1, m_opened.urls.size());
    EXPECT_EQ(QUrl::fromLocalFile(QString::fromUtf8(folder.c_str())), m_opened.urls.at(0));
    EXPECT_FALSE(PlatformRevealFile(CLString()));
}

TEST_F(PlatformDesktopTest, RevealAsksTheFileManagerOnTheSessionBus)
{
    if (!FileManagerOnPrivateBus::Available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    if (sessionBusReached)
        GTEST_SKIP() << "this process has reached a session bus already";
    sessionBusReached = true;
    FileManagerOnPrivateBus bus(m_temp.File("bus-folder"));
    ASSERT_TRUE(bus.Started()) << bus.Error();

    const std::string file = m_temp.File("Downloads/brevon update.pkg");
    std::filesystem::create_directories(m_temp.File("Downloads"));
    std::ofstream(file) << "package";
    EXPECT_TRUE(PlatformRevealFile(PathOf(file)));
    EXPECT_EQ(QStringList{QUrl::fromLocalFile(QString::fromStdString(file)).toString()}, bus.Shown());
    EXPECT_TRUE(m_opened.urls.isEmpty());
}

} // namespace
