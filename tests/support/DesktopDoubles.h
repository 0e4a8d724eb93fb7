#pragma once

// Stand-ins for the desktop a program opens URLs and reveals files through.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QUrl>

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
