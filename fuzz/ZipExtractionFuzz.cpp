// Zip extraction on archives from outside: whatever the archive holds, nothing is written outside
// the destination (not even through a link to a folder outside that is already there), no link is
// made, and a refused archive leaves no file behind.
#include "FuzzCheck.h"
#include "ZipExtractor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace
{

// Small limits, so that a declared size costs no time; the checks are the same.
const ZipExtractor::Limits kFuzzLimits{1 << 20, 4 << 20, 1032};

// Everything below the folder, links not followed.
QStringList Below(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One sandbox for the whole run, emptied for each input.
    static QTemporaryDir sandbox;
    FUZZ_CHECK(sandbox.isValid());
    const QString archive = sandbox.filePath("in.zip");
    const QString destination = sandbox.filePath("dest");
    const QString outside = sandbox.filePath("outside");
    FUZZ_CHECK(QDir(destination).removeRecursively() && QDir(outside).removeRecursively());
    FUZZ_CHECK(QDir().mkpath(destination) && QDir().mkpath(outside));
    FUZZ_CHECK(QFile::link("../outside", destination + "/out"));
    {
        QFile file(archive);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
    }

    const bool extracted = ZipExtractor::Extract(archive, destination, kFuzzLimits);

    FUZZ_CHECK(Below(outside).isEmpty());
    for (const QString& path : Below(sandbox.path()))
    {
        if (path == archive || path == outside || path == destination || path == destination + "/out")
            continue;
        FUZZ_CHECK(path.startsWith(destination + "/"));
        const QFileInfo info(path);
        FUZZ_CHECK(!info.isSymLink());
        if (!extracted)
            FUZZ_CHECK(!info.isFile());
    }
    return 0;
}
