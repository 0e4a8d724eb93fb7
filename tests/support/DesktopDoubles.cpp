#include "DesktopDoubles.h"

#include "WaitFor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstdlib>

void OpenedUrls::open(const QUrl& url)
{
    urls.append(url);
}

QStringList FakeFileManager::Shown()
{
    QMutexLocker lock(&m_lock);
    return m_shown;
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&)
{
    QMutexLocker lock(&m_lock);
    m_shown += uris;
}

namespace
{
const char* const kDaemon = "/usr/bin/dbus-daemon";
const char* const kConnectionName = "file-manager";
} // namespace

bool FileManagerBus::Available()
{
    return QFileInfo::exists(QString::fromLatin1(kDaemon));
}

bool FileManagerBus::Start(const std::string& workDir)
{
    const std::string socket = workDir + "/socket";
    m_address = QStringLiteral("unix:path=") + QString::fromStdString(socket);
    if (!m_daemon.Start({kDaemon, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
                        workDir + "/dbus-daemon.log") ||
        !WaitUntil([&] { return QFileInfo::exists(QString::fromStdString(socket)); }, 20000))
        return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8().constData(), 1);
    return true;
}

bool FileManagerBus::Serve()
{
    m_fileManager.moveToThread(&m_serviceThread);
    m_serviceThread.start();
    bool registered = false;
    QMetaObject::invokeMethod(
        &m_fileManager,
        [&]()
        {
            QDBusConnection bus =
                QDBusConnection::connectToBus(m_address, QString::fromLatin1(kConnectionName));
            registered = bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                            QDBusConnection::ExportAllSlots) &&
                         bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        },
        Qt::BlockingQueuedConnection);
    m_served = true;
    return registered;
}

FileManagerBus::~FileManagerBus()
{
    if (m_served)
    {
        QThread* owner = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_fileManager,
            [&]()
            {
                QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnectionName));
                m_fileManager.moveToThread(owner);
            },
            Qt::BlockingQueuedConnection);
        m_serviceThread.quit();
        m_serviceThread.wait();
    }
    m_daemon.Stop();
}
