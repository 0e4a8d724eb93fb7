#include "DesktopDoubles.h"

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
    const QString address = QStringLiteral("unix:path=") + QString::fromStdString(workDir) + QStringLiteral("/socket");
    m_daemon.start(QString::fromLatin1(kDaemon),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1"), QStringLiteral("--address=") + address});
    if (!m_daemon.waitForReadyRead(20000))
        return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    m_fileManager.moveToThread(&m_serviceThread);
    m_serviceThread.start();
    bool registered = false;
    QMetaObject::invokeMethod(
        &m_fileManager,
        [&]()
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, QString::fromLatin1(kConnectionName));
            registered = bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                            QDBusConnection::ExportAllSlots) &&
                         bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        },
        Qt::BlockingQueuedConnection);
    m_connected = true;
    return registered;
}

FileManagerBus::~FileManagerBus()
{
    if (m_connected)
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
    if (m_daemon.state() != QProcess::NotRunning)
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(10000);
    }
}
