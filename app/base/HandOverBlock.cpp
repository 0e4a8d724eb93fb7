#include "HandOverBlock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A key file whose segment turns out to be another account's is made anew this many times.
const int keyAttempts = 4;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Whether `path` is a folder (not a link to one) of this user that nobody else may enter.
bool isPrivateFolder(const QString& path, bool warn)
{
    struct stat status;
    if (::lstat(nativePath(path).constData(), &status) != 0)
        return false;
    const bool usable = S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
    if (!usable && warn)
        qWarning("'%s' is not a folder of this user's alone (owner %d, mode %o); not used for the "
                 "single-instance guard",
                 qUtf8Printable(path), static_cast<int>(status.st_uid),
                 static_cast<unsigned>(status.st_mode & 07777));
    return usable;
}

// Creates the folder with mode 0700 when it is missing, then checks it.
bool makePrivateFolder(const QString& path)
{
    if (::mkdir(nativePath(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(path, true);
}

class BlockLock
{
public:
    explicit BlockLock(int descriptor) : m_descriptor(descriptor)
    {
        while (::flock(m_descriptor, LOCK_EX) != 0 && errno == EINTR)
        {
        }
    }
    ~BlockLock() { ::flock(m_descriptor, LOCK_UN); }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

private:
    int m_descriptor;
};

} // namespace

QString privateInstanceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, true))
        return runtime;
    const QString temporary = QDir::tempPath() + QStringLiteral("/korvane-brevon-%1").arg(::getuid());
    if (makePrivateFolder(temporary))
        return temporary;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache))
    {
        const QString folder = cache + QStringLiteral("/korvane-brevon-instance");
        if (makePrivateFolder(folder))
            return folder;
    }
    qWarning("No private folder for the single-instance guard: this instance runs alone");
    return QString();
}

bool socketPeerIsThisUser(qintptr socketDescriptor)
{
    struct ucred peer;
    socklen_t length = sizeof peer;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::getuid();
}

HandOverBlock::HandOverBlock(const QString& keyFile, int size) : m_keyFile(keyFile), m_size(size) {}

HandOverBlock::~HandOverBlock()
{
    detach();
    if (m_keyDescriptor >= 0)
        ::close(m_keyDescriptor);
}

// The key follows the file's inode. A file made anew after the old one was unlinked gets another
// inode, as the old one is still open here while the new one is created.
bool HandOverBlock::openKeyFile()
{
    const int previous = m_keyDescriptor;
    m_keyDescriptor =
        ::open(nativePath(m_keyFile).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (previous >= 0)
        ::close(previous);
    if (m_keyDescriptor < 0)
        return false;
    struct stat status;
    if (::fstat(m_keyDescriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid())
    {
        ::close(m_keyDescriptor);
        m_keyDescriptor = -1;
        errno = EPERM;
        return false;
    }
    return true;
}

HandOverBlock::Found HandOverBlock::inspect(int id) const
{
    struct shmid_ds status;
    if (::shmctl(id, IPC_STAT, &status) != 0)
        return Found::Foreign;
    if (status.shm_perm.uid != ::getuid() || status.shm_perm.cuid != ::getuid() ||
        static_cast<int>(status.shm_segsz) < m_size)
        return Found::Foreign;
    // The instance that made it has ended (killed, or crashed): a child it started may still hold
    // it for a moment, but no instance listens behind it any more.
    const bool creatorGone = ::kill(status.shm_cpid, 0) != 0 && errno == ESRCH;
    return creatorGone ? Found::Stale : Found::Live;
}

bool HandOverBlock::attach(int id)
{
    void* data = ::shmat(id, nullptr, 0);
    if (data == reinterpret_cast<void*>(-1))
        return false;
    m_id = id;
    m_data = static_cast<char*>(data);
    return true;
}

void HandOverBlock::detach()
{
    if (m_data)
        ::shmdt(m_data);
    m_data = nullptr;
}

HandOverBlock::Opened HandOverBlock::open()
{
    for (int attempt = 0; attempt < keyAttempts; ++attempt)
    {
        if (!openKeyFile())
        {
            qWarning("Cannot open the key file '%s': %s", qUtf8Printable(m_keyFile), std::strerror(errno));
            return Opened::Unavailable;
        }
        const key_t key = ::ftok(nativePath(m_keyFile).constData(), 'Q');
        if (key == -1)
            return Opened::Unavailable;
        // A stale segment of the user's own is removed and the key tried once more.
        for (int round = 0; round < 2; ++round)
        {
            const int created = ::shmget(key, static_cast<size_t>(m_size), IPC_CREAT | IPC_EXCL | 0600);
            if (created >= 0)
            {
                if (attach(created))
                    return Opened::Created;
                ::shmctl(created, IPC_RMID, nullptr);
                return Opened::Unavailable;
            }
            if (errno != EEXIST)
                return Opened::Unavailable;
            const int existing = ::shmget(key, 0, 0);
            const Found found = existing >= 0 ? inspect(existing) : Found::Foreign;
            if (found == Found::Live)
                return attach(existing) ? Opened::Existing : Opened::Unavailable;
            if (found == Found::Foreign)
                break;
            qInfo("Removing the shared-memory block of an instance that has ended");
            ::shmctl(existing, IPC_RMID, nullptr);
        }
        qWarning("Ignoring a shared-memory block of another account at the single-instance key; "
                 "making a new key");
        ::unlink(nativePath(m_keyFile).constData());
    }
    return Opened::Unavailable;
}

bool HandOverBlock::write(const QByteArray& value)
{
    if (!m_data || value.size() > m_size - 1)
        return false;
    BlockLock lock(m_keyDescriptor);
    std::memset(m_data, 0, static_cast<size_t>(m_size));
    std::memcpy(m_data, value.constData(), static_cast<size_t>(value.size()));
    return true;
}

QByteArray HandOverBlock::take()
{
    if (!m_data)
        return QByteArray();
    BlockLock lock(m_keyDescriptor);
    const QByteArray value(m_data, static_cast<int>(::strnlen(m_data, static_cast<size_t>(m_size))));
    std::memset(m_data, 0, static_cast<size_t>(m_size));
    return value;
}

void HandOverBlock::remove()
{
    detach();
    if (m_id >= 0)
        ::shmctl(m_id, IPC_RMID, nullptr);
    m_id = -1;
    if (m_keyDescriptor >= 0)
    {
        ::unlink(nativePath(m_keyFile).constData());
        ::close(m_keyDescriptor);
        m_keyDescriptor = -1;
    }
}
