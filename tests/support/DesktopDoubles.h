#pragma once

// Stand-ins for the desktop a program opens URLs and reveals files through.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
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

// A session bus of the test's own (dbus-daemon with its socket in `folder`), made the process's
// session bus through DBUS_SESSION_BUS_ADDRESS, with a FakeFileManager serving it from a thread of
// its own. Qt keeps a process's first session-bus connection, so it must come before anything
// reaches a bus (even before the application object, which may look for one); CTest runs every
// test in a process of its own. The file manager needs the application object: it starts with the
// bus when one exists, else at Serve(). The destructor stops both.
class FileManagerOnPrivateBus
{
public:
    // Whether dbus-daemon is installed.
    static bool Available();

    explicit FileManagerOnPrivateBus(const std::string& folder);
    ~FileManagerOnPrivateBus();
    FileManagerOnPrivateBus(const FileManagerOnPrivateBus&) = delete;
    FileManagerOnPrivateBus& operator=(const FileManagerOnPrivateBus&) = delete;

    // Registers the file manager on the bus (once the application object exists); Started().
    bool Serve();
    // Whether the bus runs and the file manager is registered on it; else what went wrong.
    bool Started() const { return m_started; }
    std::string Error() const { return m_error; }
    // The URIs the file manager was asked to show, in order.
    QStringList Shown() { return m_fileManager.Shown(); }

private:
    QProcess m_daemon;
    QThread m_thread;
    FakeFileManager m_fileManager;
    QString m_address;
    bool m_started = false;
    bool m_connected = false;
    std::string m_error;
};
