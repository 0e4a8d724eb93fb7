#include "ZipCompressor.h"
#include "ZipExtractor.h"

#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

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

// Writes an archive with Python's zipfile, deflated unless `stored`: each entry is name=content,
// where the content "zeros:N" or "random:N" stands for N such bytes, and name%MODE=content gives the
// entry that octal Unix mode.
bool WriteDeflatedArchive(const std::string& zip, const QStringList& entries, bool stored = false)
{
    const char* script = "import os, sys, zipfile\n"
                         "method = zipfile.ZIP_STORED if sys.argv[2] == 'stored' else zipfile.ZIP_DEFLATED\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    for entry in sys.argv[3:]:\n"
                         "        name, content = entry.split('=', 1)\n"
                         "        name, _, mode = name.partition('%')\n"
                         "        info = zipfile.ZipInfo(name)\n"
                         "        info.compress_type = method\n"
                         "        if mode:\n"
                         "            info.create_system = 3\n"
                         "            info.external_attr = (0o100000 | int(mode, 8)) << 16\n"
                         "        kind, _, count = content.partition(':')\n"
                         "        if kind == 'zeros' and count:\n"
                         "            data = bytes(int(count))\n"
                         "        elif kind == 'random' and count:\n"
                         "            data = os.urandom(int(count))\n"
                         "        else:\n"
                         "            data = content.encode()\n"
                         "        z.writestr(info, data)\n"
                         "print('ok')\n";
    return RunProgram(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral("-c"), QString::fromLatin1(script), Q(zip),
                                  stored ? QStringLiteral("stored") : QStringLiteral("deflated")} +
                          entries) == QStringLiteral("ok\n");
}

// The fields of an entry's headers that a hostile archive lies about; each is written into both the
// local header and the central directory.
enum class Field
{
    Crc,
    UncompressedSize,
};

void PutUInt(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t GetUInt(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Rewrites one field of the entry of that name in the archive; false when there is no such entry.
bool PatchEntry(const std::string& zip, const std::string& name, Field field,
                std::uint32_t (*change)(std::uint32_t))
{
    std::string bytes = ReadFile(zip);
    const std::string central("PK\x01\x02", 4);
    for (std::size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4))
    {
        const std::size_t nameLength =
            static_cast<unsigned char>(bytes[at + 28]) | static_cast<unsigned char>(bytes[at + 29]) << 8;
        if (bytes.compare(at + 46, nameLength, name) != 0 || nameLength != name.size())
            continue;
        const std::size_t local = GetUInt(bytes, at + 42);
        const std::size_t centralAt = at + (field == Field::Crc ? 16 : 24);
        const std::size_t localAt = local + (field == Field::Crc ? 14 : 22);
        PutUInt(bytes, centralAt, change(GetUInt(bytes, centralAt)));
        PutUInt(bytes, localAt, change(GetUInt(bytes, localAt)));
        WriteFile(zip, bytes);
        return true;
    }
    return false;
}

// What a folder holds, names relative to it, in name order; empty when it does not exist.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder))
        return names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(item.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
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

TEST_F(ZipCompressorTest, RefusesHostileArchivesAndLeavesNothingBehind)
{
    const struct
    {
        const char* label;
        QStringList entries;
        const char* patched;
        Field field;
        std::uint32_t (*change)(std::uint32_t);
        bool stored;
    } hostile[] = {
        // A few hundred bytes that declare more than the limit.
        {"entry declared larger than the limit",
         {"good.txt=good", "big.bin=zeros:1000"},
         "big.bin",
         Field::UncompressedSize,
         [](std::uint32_t) -> std::uint32_t { return 600u << 20; },
         false},
        // Under the size limit, but no deflate data grows by that much.
        {"absurd ratio",
         {"good.txt=good", "big.bin=zeros:1000"},
         "big.bin",
         Field::UncompressedSize,
         [](std::uint32_t) -> std::uint32_t { return 100u << 20; },
         false},
        {"bad CRC",
         {"good.txt=good", "a/damaged.txt=random:100000"},
         "a/damaged.txt",
         Field::Crc,
         [](std::uint32_t crc) { return crc ^ 1u; },
         false},
        {"bad CRC of the last of several",
         {"good.txt=good", "b.txt=random:5000", "c.txt=zeros:9"},
         "c.txt",
         Field::Crc,
         [](std::uint32_t crc) { return crc + 1u; },
         false},
        {"bad CRC of a stored entry",
         {"good.txt=good", "plain.txt=plain text"},
         "plain.txt",
         Field::Crc,
         [](std::uint32_t crc) { return ~crc; },
         true},
        {"more data than declared",
         {"good.txt=good", "long.txt=0123456789"},
         "long.txt",
         Field::UncompressedSize,
         [](std::uint32_t) -> std::uint32_t { return 3; },
         false},
        {"less data than declared",
         {"good.txt=good", "short.txt=0123456789"},
         "short.txt",
         Field::UncompressedSize,
         [](std::uint32_t) -> std::uint32_t { return 20; },
         false},
    };
    for (const auto& c : hostile)
    {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(File("box"));
        ASSERT_TRUE(WriteDeflatedArchive(File("bad.zip"), c.entries, c.stored));
        ASSERT_TRUE(PatchEntry(File("bad.zip"), c.patched, c.field, c.change));
        // Into a new folder, which is not left behind, and into one that holds a file already.
        EXPECT_FALSE(ZipCompressor::decompressFolder(Q(File("bad.zip")), Q(File("box/new/out"))));
        EXPECT_FALSE(std::filesystem::exists(File("box")));
        WriteFile(File("box/old/kept.txt"), "kept");
        EXPECT_FALSE(ZipCompressor::decompressFolder(Q(File("bad.zip")), Q(File("box/old"))));
        EXPECT_EQ(std::vector<std::string>{"kept.txt"}, Listing(File("box/old")));
        EXPECT_EQ("kept", ReadFile(File("box/old/kept.txt")));
    }
}

TEST_F(ZipCompressorTest, LimitsBoundEachEntryTheTotalAndTheRatio)
{
    ASSERT_TRUE(WriteDeflatedArchive(File("two.zip"), {"a.bin=random:40000", "b.bin=random:40000"}));
    ASSERT_TRUE(WriteDeflatedArchive(File("bomb.zip"), {"zeros.bin=zeros:4000000"}));
    const struct
    {
        const char* label;
        const char* zip;
        ZipExtractor::Limits limits;
        bool extracted;
    } cases[] = {
        {"within every limit", "two.zip", {40000, 80000, 2}, true},
        {"an entry over its limit", "two.zip", {39999, 80000, 2}, false},
        {"the total over its limit", "two.zip", {40000, 79999, 2}, false},
        {"a bomb over a lower ratio", "bomb.zip", {4000000, 4000000, 100}, false},
        {"a bomb within the default limits", "bomb.zip", ZipExtractor::kLimits, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(File("out"));
        EXPECT_EQ(c.extracted, ZipExtractor::Extract(Q(File(c.zip)), Q(File("out")), c.limits));
        EXPECT_EQ(c.extracted, std::filesystem::exists(File("out")));
    }
    EXPECT_EQ(std::string(4000000, '\0') == ReadFile(File("out/zeros.bin")), true);
}

TEST_F(ZipCompressorTest, EntryModesAreNotApplied)
{
    ASSERT_TRUE(WriteDeflatedArchive(
        File("modes.zip"), {"run.sh%0777=#!/bin/sh", "setuid%4755=x", "private%0400=y", "bin/tool%0755=z"}));
    const struct
    {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0644}, {077, 0600}, {027, 0640}};
    const mode_t before = ::umask(022);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.umask);
        std::filesystem::remove_all(File("out"));
        ::umask(c.umask);
        EXPECT_TRUE(ZipCompressor::decompressFolder(Q(File("modes.zip")), Q(File("out"))));
        for (const char* name : {"run.sh", "setuid", "private", "bin/tool"})
            EXPECT_EQ(c.mode, ModeOf(File("out/") + name)) << name;
    }
    ::umask(before);
    EXPECT_EQ("#!/bin/sh", ReadFile(File("out/run.sh")));
}

TEST_F(ZipCompressorTest, ExtractionReplacesFilesAndLeavesNoStagingBehind)
{
    WriteFile(File("out/a.txt"), "old");
    WriteFile(File("out/other.txt"), "other");
    ASSERT_TRUE(WriteDeflatedArchive(File("in.zip"), {"a.txt=new", "d/b.txt=b"}));
    ASSERT_TRUE(ZipCompressor::decompressFolder(Q(File("in.zip")), Q(File("out"))));
    EXPECT_EQ((std::vector<std::string>{"a.txt", "d", "d/b.txt", "other.txt"}), Listing(File("out")));
    EXPECT_EQ("new", ReadFile(File("out/a.txt")));
}

TEST_F(ZipCompressorTest, RefusesEntriesThatMeetAFolderOrLeadThroughALink)
{
    // A file where the archive's own folder is, and a folder of the destination that links out.
    std::filesystem::create_directories(File("elsewhere"));
    std::filesystem::create_directories(File("out"));
    std::filesystem::create_directory_symlink(File("elsewhere"), File("out/link"));
    ASSERT_TRUE(WriteDeflatedArchive(File("folder.zip"), {"good.txt=good", "d/x.txt=x", "d=file"}));
    ASSERT_TRUE(WriteDeflatedArchive(File("link.zip"), {"good.txt=good", "link/x.txt=x"}));
    EXPECT_FALSE(ZipCompressor::decompressFolder(Q(File("folder.zip")), Q(File("out"))));
    EXPECT_FALSE(ZipCompressor::decompressFolder(Q(File("link.zip")), Q(File("out"))));
    EXPECT_EQ(std::vector<std::string>{"link"}, Listing(File("out")));
    EXPECT_EQ(std::vector<std::string>{}, Listing(File("elsewhere")));
}

} // namespace
