/*
 * Implements the builders, lookup and validity check of the shared value types, and helpers that
 * skip unwanted XML. Builders write through QSharedDataPointer, which copies the data first when a
 * built value still shares it, so values already handed out never change.
 */
#include "OcpValueTypes.h"

#include "OcpLogger.h"

#include <QXmlStreamReader>

namespace ocp
{
namespace
{
const Logger& logger = sessionLogger();
}

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be private to this source.
const char* const DemoUserDn = "kiosk";

QueuedCallBuilder::QueuedCallBuilder(const QString& id) : d(new QueuedCall::Data)
{
    d->id = id;
}

CallsQueue CallsQueue::find(const QSet<CallsQueue>& queues, const QString& number)
{
    // Equality and hash use the number alone, so a probe holding nothing else finds the stored
    // queue with its state and error.
    const auto found = queues.find(CallsQueueBuilder::build(number));
    return found == queues.end() ? CallsQueue() : *found;
}

CallsQueueBuilder::CallsQueueBuilder(const QString& number) : d(new CallsQueue::Data)
{
    d->number = number;
}

CallsQueueBuilder& CallsQueueBuilder::setState(CallsQueue::State value)
{
    d->state = value;
    return *this;
}

CallsQueueBuilder& CallsQueueBuilder::setMonitoring(bool value)
{
    d->monitoring = value ? 1 : 0;
    return *this;
}

CallsQueueBuilder& CallsQueueBuilder::setError(CallsQueue::Error value)
{
    d->error = value;
    return *this;
}

bool UserProfile::isValid() const
{
    // Must come first, because a null profile has no data to read.
    if (isNull())
        return false;
    const QString& dn = d->userDn;
    if (dn.size() < 5 || dn.size() > 15 || d->password.isEmpty())
        return false;
    if (dn.compare(DemoUserDn, Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    // At most 15 digits always fit in 64 bits. "12345" passes, "00000" fails as zero, and "+12345"
    // converts but is turned down by its sign.
    const qulonglong number = dn.toULongLong(&ok, 10);
    return ok && number > 0 && !dn.startsWith('+');
}

UserProfileBuilder::UserProfileBuilder(const QString& host, quint16 port, bool secure)
    : d(new UserProfile::Data)
{
    d->host = host;
    d->port = port;
    d->secure = secure;
}

UserProfileBuilder& UserProfileBuilder::setCredentials(const QString& userDn, const QString& password)
{
    d->userDn = userDn;
    d->password = password;
    return *this;
}

UserProfileBuilder& UserProfileBuilder::setHost(const QString& host, quint16 port, bool secure)
{
    d->host = host;
    d->port = port;
    d->secure = secure;
    return *this;
}

UserProfileBuilder UserProfileBuilder::changePassword(const UserProfile& profile, const QString& newPassword)
{
    UserProfileBuilder builder;
    // The validity test comes first because getPassword() would dereference a null profile. The
    // builder returned here has no data, so build() yields a null profile.
    if (!profile.isValid() || profile.getPassword() == newPassword)
        return builder;
    builder.d = profile.d;
    // The non-const access detaches the shared data, so the profile passed in keeps its old
    // password.
    builder.d->password = newPassword;
    return builder;
}

void processUnknownElement(QXmlStreamReader& reader)
{
    // Copied before skipping, since the reader's name changes as it moves on.
    const QString name = reader.name().toString();
    reader.skipCurrentElement();
    logger.debug("Skipped parsing of element '%s'", name.toUtf8().constData());
}

void skipRemainingStartElements(QXmlStreamReader& reader)
{
    // Each skip ends on the child's end tag, so the next call finds a sibling or stops at the
    // parent's end.
    while (reader.readNextStartElement())
        processUnknownElement(reader);
}

} // namespace ocp
