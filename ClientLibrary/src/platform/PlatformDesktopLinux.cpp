#include "PlatformDesktop.h"

#include "CLString.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace
{

const int kFileManagerTimeoutMs = 5000;

// Asks the file manager on the session bus to show the file; false without a bus, without a file
// manager on it, or when it answers with an error.
bool ShowItemInFileManager(const QUrl& file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString()} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

void MacOpenUrl(const CLString& url)
{
    const QString text = url.ToQString().replace(QLatin1Char(' '), QLatin1String("%20"));
    const QUrl parsed(text, QUrl::StrictMode);
    if (parsed.isValid())
        QDesktopServices::openUrl(parsed);
}

bool PlatformRevealFile(const CLString& path)
{
    if (path.IsEmpty())
        return false;
    const QFileInfo file(path.ToQStringFromUtf8());
    if (ShowItemInFileManager(QUrl::fromLocalFile(file.absoluteFilePath())))
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}
