#include "PlatformFolders.h"

#include "CLBuffer.h"
#include "CLString.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace
{

// The CLString of a path given as UTF-8 bytes, one unit per byte.
CLString PathOf(const std::string& bytes)
{
    return CLString(bytes.c_str(), CLFixedString::CONVERSION_LATIN1);
}

std::string Bytes(const CLFixedString& text)
{
    CLBuffer bytes;
    text.ToMultiByte(bytes, CLFixedString::CONVERSION_LATIN1, false);
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetPosition());
}

mode_t ModeOf(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(PlatformFoldersTest, UserFoldersFollowTheXdgVariables)
{
    TestTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    EXPECT_EQ(temp.File("XDG_DATA_HOME"), Bytes(MacApplicationSupportPath()));
    EXPECT_EQ(temp.File("TMPDIR"), Bytes(MacTemporaryDirectory()));

    // Without XDG_DATA_HOME the data folder is below the home folder.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(temp.File("HOME") + "/.local/share", Bytes(MacApplicationSupportPath()));
}

TEST(PlatformFoldersTest, DownloadsAndDocumentsComeFromTheUserDirsFile)
{
    TestTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    const std::string home = temp.File("HOME");
    EXPECT_EQ(home + "/Downloads", Bytes(MacDownloadsPath()));
    EXPECT_EQ(home + "/Documents", Bytes(MacDocumentsPath()));

    std::ofstream(temp.File("XDG_CONFIG_HOME/user-dirs.dirs"))
        << "XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9"
           "chargements\"\n"
        << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    EXPECT_EQ(home + "/T\xc3\xa9l\xc3\xa9"
                     "chargements",
              Bytes(MacDownloadsPath()));
    EXPECT_EQ(home + "/Papers", Bytes(MacDocumentsPath()));
}

TEST(PlatformFoldersTest, ApplicationsFolderIsTheFirstSystemDataFolders)
{
    TestTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    setenv("XDG_DATA_DIRS", (temp.File("system") + ":" + temp.File("other")).c_str(), 1);
    EXPECT_EQ(temp.File("system") + "/applications", Bytes(MacApplicationPath()));
    unsetenv("XDG_DATA_DIRS");
}

// In the build tree the bundle is the build's own resources folder, where it writes the encrypted
// files from their sources.
TEST(PlatformFoldersTest, BundleFilesComeFromTheBuildsResourcesInTheBuildTree)
{
    TestTempFolder temp;
    EXPECT_EQ(std::string(BREVON_GENERATED_RESOURCES_DIR) + "/style.qss",
              Bytes(MacFileFromBundle(L"style.qss")));
}

// Run by the test below in a copy of this program that sits in an installed layout.
TEST(PlatformFoldersTest, PrintsTheBundleFileForTheInstalledLayoutTest)
{
    if (std::getenv("BREVON_PRINT_BUNDLE_FILE") == nullptr)
        GTEST_SKIP() << "only run inside the installed-layout test";
    std::printf("bundle-file=%s\n", Bytes(MacFileFromBundle(L"operators.xml")).c_str());
}

TEST(PlatformFoldersTest, BundleFilesComeFromShareBesideTheInstalledProgram)
{
    TestTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    const std::filesystem::path prefix = temp.File("prefix");
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share/korvane-brevon");
    const std::filesystem::path program = prefix / "bin/PlatformFoldersTest";
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), program);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BREVON_PRINT_BUNDLE_FILE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(
        QString::fromStdString(program.string()),
        {QStringLiteral("--gtest_filter=PlatformFoldersTest.PrintsTheBundleFileForTheInstalledLayoutTest")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string output = child.readAllStandardOutput().toStdString();
    EXPECT_NE(std::string::npos,
              output.find("bundle-file=" + prefix.string() + "/share/korvane-brevon/operators.xml\n"))
        << output;
}

TEST(PlatformFoldersTest, CreateFolderMakesEveryMissingFolder)
{
    TestTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    const std::string nested = temp.File("a/b/Donn\xc3\xa9"
                                         "es/c");
    EXPECT_TRUE(MacCreateFolder(PathOf(nested)));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    // An existing folder, also written with a final slash, counts as success.
    EXPECT_TRUE(MacCreateFolder(PathOf(nested)));
    EXPECT_TRUE(MacCreateFolder(PathOf(nested + "/")));
}

TEST(PlatformFoldersTest, CreateFolderRefusesWhatCannotBeAFolder)
{
    TestTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    std::ofstream(temp.File("file")) << "x";
    EXPECT_FALSE(MacCreateFolder(PathOf(temp.File("file"))));
    EXPECT_FALSE(MacCreateFolder(PathOf(temp.File("file/below"))));
    EXPECT_FALSE(MacCreateFolder(CLString()));
    // A unit above 255 would reach the file system as some other byte.
    CLString wide = PathOf(temp.File("wide-"));
    wide.Append(static_cast<wchar_t>(0x012F));
    EXPECT_FALSE(MacCreateFolder(wide));
    EXPECT_FALSE(std::filesystem::exists(temp.File("wide-/")));
}

TEST(PlatformFoldersTest, ApplicationDataFolderIsCreatedPrivateToTheUser)
{
    TestTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    const std::string data = temp.File("XDG_DATA_HOME/missing");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const CLString folder = PlatformApplicationDataPath(L"Korvane Brevon");
    EXPECT_EQ(data + "/Korvane Brevon", Bytes(folder));
    EXPECT_EQ(0700u, ModeOf(data + "/Korvane Brevon"));
    EXPECT_EQ(0700u, ModeOf(data));
    // A second call finds the folder.
    EXPECT_EQ(folder, PlatformApplicationDataPath(L"Korvane Brevon"));
}

TEST(PlatformFoldersTest, ExistingApplicationDataFolderIsMadePrivateToTheUser)
{
    TestTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    const std::string data = temp.File("XDG_DATA_HOME");
    const std::string folder = data + "/Korvane Brevon";
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    for (const mode_t widened : {0755, 0777, 0750, 0711, 0700})
    {
        SCOPED_TRACE(widened);
        ASSERT_EQ(0, chmod(folder.c_str(), widened));
        EXPECT_EQ(folder, Bytes(PlatformApplicationDataPath(L"Korvane Brevon")));
        EXPECT_EQ(0700u, ModeOf(folder));
    }
    // Only the application's own folder: the one above it keeps its mode.
    ASSERT_EQ(0, chmod(data.c_str(), 0755));
    PlatformApplicationDataPath(L"Korvane Brevon");
    EXPECT_EQ(0755u, ModeOf(data));
}

TEST(PlatformFoldersTest, ApplicationDataFolderIsEmptyWhenItCannotBeCreated)
{
    TestTempFolder temp;
    ASSERT_TRUE(temp.IsValid());
    std::ofstream(temp.File("XDG_DATA_HOME/Korvane Brevon")) << "a file in the way";
    EXPECT_TRUE(PlatformApplicationDataPath(L"Korvane Brevon").IsEmpty());
}

} // namespace
