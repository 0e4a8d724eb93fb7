#include "SingleInstanceApp.h"

#include "LoggerFacade.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>

#include <unistd.h>

#include <cstring>

namespace
{

LoggerFacade logger(L"SingleInstanceApp");

const int blockSize = 512;
const int connectTimeoutMilliseconds = 30000;

// Writes the value (or nothing) into the block, zero-filled; the caller holds the block's lock.
void writeBlock(QSharedMemory& block, const QByteArray& value)
{
    char* data = static_cast<char*>(block.data());
    if (!data)
        return;
    std::memset(data, 0, blockSize);
    std::memcpy(data, value.constData(), static_cast<size_t>(value.size()));
}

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

} // namespace

class SingleInstanceAppPrivate
{
public:
    QLocalServer* server = nullptr;
    QSharedMemory* block = nullptr;
    QString contact;
};

SingleInstanceApp::SingleInstanceApp(int& argc, char** argv)
    : QApplication(argc, argv), d(new SingleInstanceAppPrivate)
{
    d->block = new QSharedMemory(sharedMemoryKey());
    const bool created = d->block->create(blockSize, QSharedMemory::ReadWrite);
    if (!created)
        d->block->attach(QSharedMemory::ReadWrite);

    d->contact = contactArgument(arguments());

    if (!created)
    {
        qDebug("Error creating shared memory: %d", static_cast<int>(d->block->error()));
        QByteArray value = d->contact.toUtf8();
        if (value.size() > blockSize - 1)
        {
            qWarning("Contacts value of %d bytes does not fit the hand-over block; not handed over",
                     static_cast<int>(value.size()));
            value.clear();
        }
        // Always rewritten, so the running instance never reads a value an earlier start left.
        if (d->block->isAttached() && d->block->lock())
        {
            writeBlock(*d->block, value);
            d->block->unlock();
        }
        QLocalSocket socket;
        socket.connectToServer(serverName(), QIODevice::ReadWrite);
        if (socket.waitForConnected(connectTimeoutMilliseconds))
        {
            socket.close();
            return;
        }
        qDebug("Failed to connect to second instance");
    }

    d->server = new QLocalServer;
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    d->server->setMaxPendingConnections(5);
    QLocalServer::removeServer(serverName());
    if (d->server->listen(serverName()))
        connect(d->server, &QLocalServer::newConnection, this, &SingleInstanceApp::instanceConnected);
    else
        logger.Warning(
            "SingleInstanceApp",
            CLString(QStringLiteral("Cannot listen for later starts: %1").arg(d->server->errorString())));
}

SingleInstanceApp::~SingleInstanceApp()
{
    if (d->server)
        d->server->close();
    d->block->detach();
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
    return d->server == nullptr;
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

void SingleInstanceApp::instanceConnected()
{
    QLocalSocket* connection = d->server->nextPendingConnection();
    if (!connection)
        return;
    QString value;
    if (d->block->isAttached() && d->block->lock())
    {
        const char* data = static_cast<const char*>(d->block->constData());
        value = QString::fromUtf8(data, static_cast<int>(strnlen(data, blockSize)));
        // Read once: a later start without a value must not find this one again.
        writeBlock(*d->block, QByteArray());
        d->block->unlock();
    }
    if (!value.isEmpty())
        emit contactSelected(value);
    else
        emit newInstanceLaunched();
    connection->close();
}
