#include "ZipExtractor.h"

#include "ZipEntryNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

const ZipExtractor::Limits ZipExtractor::kLimits = {512ull << 20, 512ull << 20, 1032};

namespace
{

const zip_uint32_t kDosFolderAttribute = 0x10;
const int kChunkSize = 64 * 1024;

struct ArchiveCloser
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct Entry
{
    zip_uint64_t index = 0;
    QString name;
    bool folder = false;
    zip_uint64_t size = 0;
};

bool IsFolderName(const QByteArray& raw)
{
    return raw.endsWith('/') || raw.endsWith('\\');
}

// Whether the entry's attributes make it a symbolic link (links are refused) or a folder.
void ReadKind(zip_t* archive, zip_uint64_t index, bool& link, bool& folder)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    link = false;
    folder = false;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return;
    if (system == ZIP_OPSYS_UNIX)
    {
        const mode_t mode = static_cast<mode_t>(attributes >> 16);
        link = S_ISLNK(mode);
        folder = S_ISDIR(mode);
    }
    else if (system == ZIP_OPSYS_DOS)
    {
        folder = (attributes & kDosFolderAttribute) != 0;
    }
}

bool PassesRatio(zip_uint64_t size, zip_uint64_t compressed, quint64 largestRatio)
{
    if (compressed == 0)
        return size == 0;
    return size / compressed <= largestRatio;
}

// The entries of the archive when every one of them may be extracted; false otherwise.
bool ListEntries(zip_t* archive, const ZipExtractor::Limits& limits, QVector<Entry>& entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return false;
    quint64 total = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index)
    {
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        const char* name = zip_get_name(archive, index, 0);
        zip_stat_t stat;
        if (raw == nullptr || name == nullptr || zip_stat_index(archive, index, 0, &stat) != 0 ||
            IsUnsafeZipEntryName(QByteArray(raw)))
            return false;
        bool link = false;
        Entry entry;
        ReadKind(archive, index, link, entry.folder);
        if (link)
            return false;
        entry.index = index;
        entry.name = QString::fromUtf8(name);
        entry.folder = entry.folder || IsFolderName(QByteArray(raw));
        if (entry.folder)
        {
            entries.append(entry);
            continue;
        }
        const zip_uint64_t needed =
            ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if ((stat.valid & needed) != needed || stat.encryption_method != ZIP_EM_NONE ||
            !zip_compression_method_supported(stat.comp_method, 0))
            return false;
        if (stat.size > limits.largestEntry || stat.size > limits.largestTotal - total ||
            !PassesRatio(stat.size, stat.comp_size, limits.largestRatio))
            return false;
        total += stat.size;
        entry.size = stat.size;
        entries.append(entry);
    }
    return true;
}

// Streams one entry into a new file; the entry must yield exactly its declared size and pass its
// CRC check (libzip checks it once the data ends).
bool StreamEntry(zip_t* archive, const Entry& entry, const QString& path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
    if (in == nullptr)
        return false;
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    zip_uint64_t written = 0;
    bool good = true;
    for (;;)
    {
        const zip_int64_t read = zip_fread(in, chunk.data(), static_cast<zip_uint64_t>(chunk.size()));
        if (read <= 0)
        {
            good = read == 0;
            break;
        }
        written += static_cast<zip_uint64_t>(read);
        if (written > entry.size || out.write(chunk.constData(), read) != read)
        {
            good = false;
            break;
        }
    }
    good = zip_fclose(in) == 0 && good && written == entry.size;
    out.close();
    return good && out.error() == QFileDevice::NoError;
}

// What this extraction made in the destination, removed again when it fails.
class Made
{
public:
    ~Made()
    {
        if (m_kept)
            return;
        for (auto file = m_files.crbegin(); file != m_files.crend(); ++file)
            QFile::remove(*file);
        for (auto folder = m_folders.crbegin(); folder != m_folders.crend(); ++folder)
            QDir().rmdir(*folder);
    }

    // Makes the folder at the absolute path and every missing folder above it.
    bool MakeFolders(const QString& path)
    {
        const QFileInfo info(path);
        if (info.isDir())
            return true;
        if (info.exists() || info.isSymLink() || info.isRoot() || !MakeFolders(info.absolutePath()))
            return false;
        if (!QDir().mkdir(path))
            return false;
        m_folders.append(path);
        return true;
    }

    // Puts the staged file in place, replacing a file of that name.
    bool Place(const QString& staged, const QString& path)
    {
        if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) != 0)
            return false;
        m_files.append(path);
        return true;
    }

    void Keep() { m_kept = true; }

private:
    QStringList m_folders;
    QStringList m_files;
    bool m_kept = false;
};

bool IsInside(const QString& folder, const QString& root)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && (canonical == root || canonical.startsWith(root + QLatin1Char('/')));
}

} // namespace

bool ZipExtractor::Extract(const QString& zipFile, const QString& destination, const Limits& limits)
{
    int error = 0;
    const Archive archive(zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &error));
    QVector<Entry> entries;
    if (!archive || !ListEntries(archive.get(), limits, entries))
        return false;

    Made made;
    const QString target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    if (!made.MakeFolders(target))
        return false;
    const QString root = QFileInfo(target).canonicalFilePath();
    QTemporaryDir staging(target + QStringLiteral("/.extracting-XXXXXX"));
    if (root.isEmpty() || !staging.isValid())
        return false;
    for (const Entry& entry : entries)
    {
        if (!entry.folder &&
            !StreamEntry(archive.get(), entry, staging.filePath(QString::number(entry.index))))
            return false;
    }

    // Every entry is whole: first the folders, checked to stay inside, then the files.
    QStringList paths;
    for (const Entry& entry : entries)
    {
        const QString path = QDir::cleanPath(target + QLatin1Char('/') + entry.name);
        const QString folder = entry.folder ? path : QFileInfo(path).absolutePath();
        if (!made.MakeFolders(folder) || !IsInside(folder, root) ||
            (!entry.folder && QFileInfo(path).isDir()))
            return false;
        paths.append(path);
    }
    for (int i = 0; i < entries.size(); ++i)
    {
        const Entry& entry = entries.at(i);
        if (!entry.folder && !made.Place(staging.filePath(QString::number(entry.index)), paths.at(i)))
            return false;
    }
    made.Keep();
    return true;
}
