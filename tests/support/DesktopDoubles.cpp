#include "DesktopDoubles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstdlib>

namespace
{
const char* const daemonProgram = "/usr/bin/dbus-daemon";
const char* const connectionName = "file-manager";
} // namespace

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

bool FileManagerOnPrivateBus::Available()
{
    return QFileInfo::exists(QString::fromLatin1(daemonProgram));
}

FileManagerOnPrivateBus::FileManagerOnPrivateBus(const std::string& folder)
{
    const QString socketFolder = QString::fromStdString(folder);
    QDir().mkpath(socketFolder);
    const QString address = QStringLiteral("unix:path=") + socketFolder + QStringLiteral("/bus");
    m_daemon.start(QString::fromLatin1(daemonProgram),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1"), QStringLiteral("--address=") + address});
    if (!m_daemon.waitForReadyRead(20000))
    {
        m_error = "dbus-daemon did not start: " + m_daemon.readAllStandardError().toStdString();
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    m_address = address;
    if (QCoreApplication::instance() != nullptr)
        Serve();
}

bool FileManagerOnPrivateBus::Serve()
{
    if (m_address.isEmpty() || m_connected)
        return m_started;
    m_fileManager.moveToThread(&m_thread);
    m_thread.start();
    m_connected = true;
    const QString address = m_address;
    QMetaObject::invokeMethod(
        &m_fileManager,
        [this, address]()
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, QString::fromLatin1(connectionName));
            m_started = bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                           QDBusConnection::ExportAllSlots) &&
                        bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        },
        Qt::BlockingQueuedConnection);
    m_error = m_started ? std::string() : "the file manager could not be registered on the bus";
    return m_started;
}

FileManagerOnPrivateBus::~FileManagerOnPrivateBus()
{
    if (m_connected)
    {
        QThread* owner = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_fileManager,
            [this, owner]()
            {
                QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
                m_fileManager.moveToThread(owner);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    if (m_daemon.state() != QProcess::NotRunning)
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
}
