/*
 * Chooses the engine behind a call-centre session and forwards every operation to it. The
 * constructor takes the demo engine straight away, or checks the configuration and builds a
 * network engine from it. When a check fails it logs or simply returns, and the backend stays
 * null. The forwarding methods dereference that pointer unchecked, so isValid() must be true
 * before any of them is called.
 */
#include "OcpSession.h"

#include "MockOcpSession.h"
#include "OcpConfiguration.h"
#include "OcpLogger.h"
#include "OcpSessionBackend.h"
#include "VudOcpSession.h"

#include <QSslCertificate>

namespace ocp
{
namespace
{
const Logger& logger = sessionLogger();

const char* const DemoSessionType = "kiosk";
const char* const RawSessionType = ":raw:";

// A decimal value of at least 0, or -1.
int nonNegative(const QMap<QString, QString>& configuration, const QString& key)
{
    // A missing key reads as an empty string and fails the conversion like any other bad text:
    // "30" gives 30, while "-5", "abc" and an absent key all give -1.
    bool ok = false;
    const int value = configuration.value(key).toInt(&ok, 10);
    return ok && value >= 0 ? value : -1;
}
} // namespace

struct OcpSession::Holder
{
    // Owned by the session. It stays null on every early return of the constructor except the demo
    // one, which is how isValid() recognises a failed setup.
    OcpSessionBackend* backend = nullptr;
};

OcpSession::OcpSession(const QString& type, const QMap<QString, QString>& configuration) : d(new Holder)
{
    LogContext context(logger, "create");
    if (type.compare(DemoSessionType, Qt::CaseInsensitive) == 0)
    {
        logger.debug("Demo session created");
        d->backend = new MockOcpSession;
        return;
    }
    // A copy, so that loading adds keys here without touching the caller's map.
    QMap<QString, QString> raw = configuration;
    if (type.compare(RawSessionType, Qt::CaseInsensitive) != 0 && !loadRawConfiguration(raw))
        return;
    bool portOk = false;
    const uint port = raw.value("/ocp/@port").toUInt(&portOk, 10);
    // The upper bound keeps the later cast to quint16 exact: 65536 would otherwise become port 0.
    if (raw.value("/ocp/@host").isEmpty() || !portOk || port > 65535)
    {
        logger.error("Invalid call-centre server '%s:%s'", raw.value("/ocp/@host").toUtf8().constData(),
                     raw.value("/ocp/@port").toUtf8().constData());
        return;
    }
    // The match is exact and case-sensitive; any other value selects a plain connection.
    const bool tls = raw.value("/ocp/@encryption") == QLatin1String("TLS");
    QList<QSslCertificate> caCertificates;
    const QString caFile = raw.value("tlsCaFile");
    if (tls && !caFile.isEmpty())
    {
        // FixedString takes the path literally, so wildcard characters in a file name are not
        // expanded.
        caCertificates =
            QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        // A configured but unreadable CA file makes the session invalid instead of going on
        // without those certificates.
        if (caCertificates.isEmpty())
        {
            logger.error("TLS CA file cannot be read '%s'", caFile.toUtf8().constData());
            return;
        }
    }
    // The host id comes from the caller's map, not from the loaded keys. The engine has no owner
    // until it is stored in the holder below, so a return added in between would have to delete
    // it.
    auto* engine =
        new VudOcpSession(configuration.value("hostId", "GUID"), raw.value("/ocp/@host"), quint16(port), tls);
    if (tls)
        engine->setTlsVerification(raw.value("tlsPeerName"), caCertificates);
    // For the three intervals -1 means missing or malformed and leaves the engine's own setting in
    // place, while 0 is passed on as a real value.
    const int keepAlive = nonNegative(raw, "/ocp/SessionConfig/KeepAliveInterval");
    if (keepAlive >= 0)
        engine->setKeepAliveInterval(keepAlive);
    const int idle = nonNegative(raw, "/ocp/SessionConfig/MaxIdleTime");
    if (idle >= 0)
        engine->setIdleTimeout(idle);
    const int reconnection = nonNegative(raw, "/ocp/SessionConfig/MaxReconnectionTime");
    if (reconnection >= 0)
        engine->setReconnectionTimeout(reconnection);
    // Missing or malformed text gives 0, so no option bit is set; 5 would combine the compact form
    // (1) with answers without a message (4).
    engine->setCompressionOptions(raw.value("/ocp/MessagesCompression").toInt());
    d->backend = engine;
}

OcpSession::~OcpSession()
{
    // The backend is reached through the holder, so it goes first; deleting a null backend does
    // nothing.
    delete d->backend;
    delete d;
}

bool OcpSession::isValid() const
{
    return d->backend != nullptr;
}

OcpSessionBackend* OcpSession::backend() const
{
    // The session keeps ownership, so the pointer must not be deleted or used after the session is
    // gone.
    return d->backend;
}

int OcpSession::setUserCredentials(const QString& userDn, const QString& password)
{
    return d->backend->setUserCredentials(userDn, password);
}

UserProfile OcpSession::currentUserProfile() const
{
    return d->backend->currentUserProfile();
}

int OcpSession::open()
{
    return d->backend->open();
}

int OcpSession::close()
{
    return d->backend->close();
}

int OcpSession::changePassword(const QString& newPassword)
{
    return d->backend->changePassword(newPassword);
}

OcpSession::State OcpSession::state() const
{
    return d->backend->state();
}

QString OcpSession::stateString() const
{
    return d->backend->stateString();
}

OcpSession::Error OcpSession::error() const
{
    return d->backend->error();
}

QString OcpSession::errorString() const
{
    return d->backend->errorString();
}

void OcpSession::setStateListener(StateListener* listener)
{
    d->backend->setStateListener(listener);
}

void OcpSession::setCallsListener(CallsListener* listener)
{
    d->backend->setCallsListener(listener);
}

void OcpSession::setQueuesListener(QueuesListener* listener)
{
    d->backend->setQueuesListener(listener);
}

int OcpSession::availableQueues(QSet<CallsQueue>& out) const
{
    return d->backend->availableQueues(out);
}

CallsQueue OcpSession::queueInformation(const QString& number) const
{
    return d->backend->queueInformation(number);
}

int OcpSession::monitorQueue(const QString& number, bool enable)
{
    return d->backend->monitorQueue(number, enable);
}

int OcpSession::monitorQueues(const QSet<QString>& numbers, bool enable)
{
    return d->backend->monitorQueues(numbers, enable);
}

int OcpSession::queuedCalls(const QString& number, QSet<QueuedCall>& out) const
{
    return d->backend->queuedCalls(number, out);
}

QueuedCall OcpSession::queuedCall(const QString& number, const QString& id) const
{
    return d->backend->queuedCall(number, id);
}

} // namespace ocp
