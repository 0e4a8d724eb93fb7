#include "ZipCompressor.h"

#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

QString Q(const std::string& path)
{
    return QString::fromStdString(path);
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program with arguments (no shell) and answers its standard output; empty on failure.
QString RunProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The entry names of an archive as unzip lists them.
QStringList EntryNames(const std::string& zip)
{
    return RunProgram(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), Q(zip)})
        .split('\n', Qt::SkipEmptyParts);
}

// Writes an archive with Python's zipfile, which keeps entry names as given: each entry is
// name=content, or name@ for a symbolic link to /etc.
bool WriteArchiveWithPython(const std::string& zip, const QStringList& entries)
{
    const char* script = "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    for entry in sys.argv[2:]:\n"
                         "        if entry.endswith('@'):\n"
                         "            info = zipfile.ZipInfo(entry[:-1])\n"
                         "            info.create_system = 3\n"
                         "            info.external_attr = 0o120777 << 16\n"
                         "            z.writestr(info, '/etc')\n"
                         "        else:\n"
                         "            name, content = entry.split('=', 1)\n"
                         "            z.writestr(zipfile.ZipInfo(name), content)\n"
                         "print('ok')\n";
    return RunProgram(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral("-c"), QString::fromLatin1(script), Q(zip)} + entries) ==
           QStringLiteral("ok\n");
}

class ZipCompressorTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.IsValid()); }
    std::string File(const std::string& name) const { return m_temp.File(name); }

    TestTempFolder m_temp;
};

TEST_F(ZipCompressorTest, MissingFolderWritesNoArchive)
{
    EXPECT_FALSE(
        ZipCompressor::compressFolder(Q(File("missing")), Q(File("out.zip")), {QStringLiteral("*")}, false));
    EXPECT_FALSE(std::filesystem::exists(File("out.zip")));
}

TEST_F(ZipCompressorTest, WritesMatchingFilesFlatInNameOrderWithDeflate)
{
    WriteFile(File("logs/brevon.log"), std::string(4000, 'a'));
    WriteFile(File("logs/Errors.csv"), "when;what\n1;2\n");
    WriteFile(File("logs/.hidden.log"), "hidden");
    WriteFile(File("logs/notes.txt"), "left out by the filters");
    WriteFile(File("logs/sub/deeper.log"), "left out: not recursive");
    WriteFile(File("out.zip"), "an older archive that is replaced");

    ASSERT_TRUE(ZipCompressor::compressFolder(Q(File("logs")), Q(File("out.zip")),
                                              {QStringLiteral("*.log"), QStringLiteral("*.csv")}, false));
    EXPECT_EQ((QStringList{".hidden.log", "brevon.log", "Errors.csv"}), EntryNames(File("out.zip")));
    EXPECT_EQ(QString::fromStdString(std::string(4000, 'a')),
              RunProgram(QStringLiteral("/usr/bin/unzip"),
                         {QStringLiteral("-p"), Q(File("out.zip")), QStringLiteral("brevon.log")}));
    // Every entry is deflated ("defN" in unzip's short listing).
    const QStringList listing =
        RunProgram(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Zs"), Q(File("out.zip"))})
            .split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(3, listing.filter(QStringLiteral(" defN ")).size()) << listing.join('\n').toStdString();
}

TEST_F(ZipCompressorTest, RecursiveArchiveKeepsFilesOfTheSameNameAsSeparateEntries)
{
    WriteFile(File("logs/top.log"), "top");
    WriteFile(File("logs/b/same.log"), "from b");
    WriteFile(File("logs/A/same.log"), "from A");
    WriteFile(File("logs/A/inner/z.log"), "z");
    std::filesystem::create_directory_symlink(File("logs/A"), File("logs/link"));

    ASSERT_TRUE(
        ZipCompressor::compressFolder(Q(File("logs")), Q(File("out.zip")), {QStringLiteral("*.log")}, true));
    EXPECT_EQ((QStringList{"top.log", "same.log", "z.log", "same.log"}), EntryNames(File("out.zip")));
}

TEST_F(ZipCompressorTest, UnreadableFilesAreLeftOut)
{
    WriteFile(File("logs/good.log"), "good");
    std::filesystem::create_symlink(File("nowhere"), File("logs/dangling.log"));
    ASSERT_TRUE(
        ZipCompressor::compressFolder(Q(File("logs")), Q(File("out.zip")), {QStringLiteral("*.log")}, false));
    EXPECT_EQ(QStringList{"good.log"}, EntryNames(File("out.zip")));
}

TEST_F(ZipCompressorTest, WriterFailureIsReported)
{
    WriteFile(File("logs/brevon.log"), "log");
    std::filesystem::create_directories(File("a-folder.zip"));
    const QStringList filters{QStringLiteral("*.log")};
    // A target that cannot be opened: a folder, or below a missing folder.
    EXPECT_FALSE(ZipCompressor::compressFolder(Q(File("logs")), Q(File("a-folder.zip")), filters, false));
    EXPECT_FALSE(ZipCompressor::compressFolder(Q(File("logs")), Q(File("missing/out.zip")), filters, false));
    // A target that opens but takes no bytes.
    if (std::filesystem::exists("/dev/full"))
    {
        EXPECT_FALSE(
            ZipCompressor::compressFolder(Q(File("logs")), QStringLiteral("/dev/full"), filters, false));
    }
}

TEST_F(ZipCompressorTest, ExtractsWhatItCompressed)
{
    WriteFile(File("logs/brevon.log"), std::string(100000, 'x') + "end");
    WriteFile(File("logs/Fehler \xc3\xbc.csv"), "a;b\n");
    ASSERT_TRUE(
        ZipCompressor::compressFolder(Q(File("logs")), Q(File("out.zip")), {QStringLiteral("*")}, false));

    ASSERT_TRUE(ZipCompressor::decompressFolder(Q(File("out.zip")), Q(File("extracted/here"))));
    EXPECT_EQ(ReadFile(File("logs/brevon.log")), ReadFile(File("extracted/here/brevon.log")));
    EXPECT_EQ("a;b\n", ReadFile(File("extracted/here/Fehler \xc3\xbc.csv")));
}

TEST_F(ZipCompressorTest, ExtractsFoldersOfAnArchive)
{
    ASSERT_TRUE(WriteArchiveWithPython(File("in.zip"), {"docs/=", "docs/a/readme.txt=hello", "top.txt=top"}));
    ASSERT_TRUE(ZipCompressor::decompressFolder(Q(File("in.zip")), Q(File("out"))));
    EXPECT_TRUE(std::filesystem::is_directory(File("out/docs")));
    EXPECT_EQ("hello", ReadFile(File("out/docs/a/readme.txt")));
    EXPECT_EQ("top", ReadFile(File("out/top.txt")));
}

TEST_F(ZipCompressorTest, RefusesArchivesWithEntriesThatLeaveTheDestination)
{
    const QStringList unsafe[] = {
        {"good.txt=good", "../x=escaped"},      {"good.txt=good", "/abs=absolute"},
        {"good.txt=good", "a/../../x=escaped"}, {"good.txt=good", "..\\x=escaped"},
        {"good.txt=good", "C:/x=drive"},        {"good.txt=good", "link@", "link/passwd=through the link"},
    };
    for (const QStringList& entries : unsafe)
    {
        SCOPED_TRACE(entries.join(' ').toStdString());
        std::filesystem::remove_all(File("box"));
        ASSERT_TRUE(WriteArchiveWithPython(File("bad.zip"), entries));
        EXPECT_FALSE(ZipCompressor::decompressFolder(Q(File("bad.zip")), Q(File("box/out"))));
        // Nothing at all is extracted, not even the harmless entry.
        EXPECT_FALSE(std::filesystem::exists(File("box/out/good.txt")));
        EXPECT_FALSE(std::filesystem::exists(File("box/x")));
        EXPECT_FALSE(std::filesystem::exists(File("x")));
    }
}

TEST_F(ZipCompressorTest, ReportsArchivesThatCannotBeRead)
{
    WriteFile(File("not-a.zip"), "this is not an archive");
    EXPECT_FALSE(ZipCompressor::decompressFolder(Q(File("not-a.zip")), Q(File("out"))));
    EXPECT_FALSE(ZipCompressor::decompressFolder(Q(File("missing.zip")), Q(File("out"))));
}

} // namespace
