#pragma once

// Stand-ins for the desktop a program opens URLs and reveals files through.

#include "ChildProcess.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <string>

// Stands in for the system's URL handlers (QDesktopServices::setUrlHandler with the slot "open"):
// records every URL that the desktop would have opened.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url);
};

// A file manager for a private session bus (org.freedesktop.FileManager1), answering ShowItems on
// whichever thread serves the bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList Shown();
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    QMutex m_lock;
    QStringList m_shown;
};

// A private session bus (dbus-daemon) whose file manager is a FakeFileManager served on a thread
// of its own. Qt keeps a process's first session-bus connection: Start, which points the
// process's session-bus address at the private bus, comes before anything reaches a bus (before
// the application object, which may ask the desktop for a tray); Serve, once a QCoreApplication
// exists, puts the file manager on it.
class FileManagerBus
{
public:
    FileManagerBus() = default;
    ~FileManagerBus();
    FileManagerBus(const FileManagerBus&) = delete;
    FileManagerBus& operator=(const FileManagerBus&) = delete;

    // Whether dbus-daemon is installed.
    static bool Available();
    // The bus's socket and log go into `workDir`; false when the daemon does not come up.
    bool Start(const std::string& workDir);
    // False when the file manager cannot take its name on the bus.
    bool Serve();
    FakeFileManager& fileManager() { return m_fileManager; }

private:
    ChildProcess m_daemon;
    QString m_address;
    QThread m_serviceThread;
    FakeFileManager m_fileManager;
    bool m_served = false;
};
