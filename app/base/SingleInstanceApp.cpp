#include "SingleInstanceApp.h"

#include "HandOverBlock.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace
{

const int blockSize = 512;
const int connectTimeoutMilliseconds = 30000;

// The value of the last "Contacts=" argument: the first element of the bracketed list.
QString contactArgument(const QStringList& arguments)
{
    QString value;
    const QString prefix = QStringLiteral("Contacts=");
    for (int i = 1; i < arguments.size(); ++i)
    {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(prefix))
            continue;
        QString rest = argument.mid(prefix.size());
        const int comma = rest.indexOf(QLatin1Char(','));
        if (comma >= 0)
            rest = rest.left(comma + 1);
        value = rest.size() >= 2 ? rest.mid(1, rest.size() - 2) : QString();
    }
    return value;
}

// Knocks on the running instance's server; true once it answered and runs as this user.
bool knock(const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(connectTimeoutMilliseconds))
    {
        qDebug("Failed to connect to second instance");
        return false;
    }
    const bool ours = socketPeerIsThisUser(socket.socketDescriptor());
    if (!ours)
        qWarning("Ignoring a single-instance server of another account at '%s'", qUtf8Printable(path));
    socket.close();
    return ours;
}

} // namespace

class SingleInstanceAppPrivate
{
public:
    QString folder;
    QLocalServer* server = nullptr;
    HandOverBlock* block = nullptr;
    QString contact;
    bool secondInstance = false;
};

SingleInstanceApp::SingleInstanceApp(int& argc, char** argv)
    : QApplication(argc, argv), d(new SingleInstanceAppPrivate)
{
    d->folder = privateInstanceFolder();
    d->contact = contactArgument(arguments());
    if (d->folder.isEmpty())
        return;
    d->block = new HandOverBlock(d->folder + QLatin1Char('/') + sharedMemoryKey(), blockSize);
    const HandOverBlock::Opened opened = d->block->open();
    const QString serverPath = d->folder + QLatin1Char('/') + serverName();

    if (opened == HandOverBlock::Opened::Existing)
    {
        qDebug("Error creating shared memory: a block exists already");
        QByteArray value = d->contact.toUtf8();
        if (value.size() > blockSize - 1)
        {
            qWarning("Contacts value of %d bytes does not fit the hand-over block; not handed over",
                     static_cast<int>(value.size()));
            value.clear();
        }
        // Always rewritten, so the running instance never reads a value an earlier start left.
        d->block->write(value);
    }
    // Without a block of its own a running instance may still answer: it is not replaced, though
    // no value reaches it.
    if (opened != HandOverBlock::Opened::Created && knock(serverPath))
    {
        if (opened == HandOverBlock::Opened::Unavailable && !d->contact.isEmpty())
            qWarning("No hand-over block: the Contacts value is not handed over");
        d->secondInstance = true;
        return;
    }

    d->server = new QLocalServer;
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    d->server->setMaxPendingConnections(5);
    QLocalServer::removeServer(serverPath);
    if (d->server->listen(serverPath))
        connect(d->server, &QLocalServer::newConnection, this, &SingleInstanceApp::instanceConnected);
    else
        qWarning("Cannot listen for later starts: %s", qUtf8Printable(d->server->errorString()));
}

// The first instance takes its socket, its block and the block's key file with it.
SingleInstanceApp::~SingleInstanceApp()
{
    if (d->server)
        d->server->close();
    if (d->block && !d->secondInstance)
        d->block->remove();
    delete d->block;
    delete d->server;
    delete d;
}

CLStatusCode SingleInstanceApp::initialize()
{
    if (isSecondInstance())
        return zel::makeCLStatusCode(zel::SC_ALREADY_EXISTS);
    return doInitialize();
}

bool SingleInstanceApp::isSecondInstance() const
{
    return d->secondInstance;
}

QString SingleInstanceApp::takeStartContact()
{
    QString contact;
    if (!isSecondInstance())
        contact.swap(d->contact);
    return contact;
}

QString SingleInstanceApp::sharedMemoryKey()
{
    return QStringLiteral("7F0A8A7A-5578-4BFE-A3E7-B749C1253DB1-%1").arg(getuid());
}

QString SingleInstanceApp::serverName()
{
    return QStringLiteral("C44D1ABF-8A9A-4D33-ABBD-CCCE1FECC0A1-%1").arg(getuid());
}

QString SingleInstanceApp::instanceFolder() const
{
    return d->folder;
}

void SingleInstanceApp::instanceConnected()
{
    QLocalSocket* connection = d->server->nextPendingConnection();
    if (!connection)
        return;
    if (!socketPeerIsThisUser(connection->socketDescriptor()))
    {
        qWarning("Ignoring a connection of another account to the single-instance server");
        connection->close();
        connection->deleteLater();
        return;
    }
    const QString value = QString::fromUtf8(d->block->take());
    if (!value.isEmpty())
        emit contactSelected(value);
    else
        emit newInstanceLaunched();
    connection->close();
    connection->deleteLater();
}
