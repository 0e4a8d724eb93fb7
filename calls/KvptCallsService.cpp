/*
 * Extends the SIP-based calls service with do-not-disturb and call forwarding as the server
 * reports them, the codes dialled to pick up and park calls, the format of outgoing numbers, and
 * monitoring of the account's queues. Start registers the service for notifications before it
 * turns feature events on. Each body then goes from OnNotify through the XML reading functions
 * into the private state object, and the final body of a notification sends the events. That state
 * and the base's call and queue maps share callsLock; values are copied out under it and used
 * after it is released. Forwarding changes take effect in the stored state only when the server
 * reports them.
 */
#include "KvptCallsService.h"

#include "AccountInfo.h"
#include "CallEvents.h"
#include "CallsText.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ErrorLogEntry.h"
#include "EventDispatcher.h"
#include "FeatureEventBody.h"
#include "LoggerFacade.h"
#include "LoginManager.h"
#include "SipCoordinator.h"
#include "XMLStreamBounds.h"
#include "zsua.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <memory>

namespace
{

LoggerFacade logger(L"KvptCallsService");

// Moves the reader to the next element named |name| at the first level below the current one,
// skipping the others; false at the end of the current element.
bool FindChild(QXmlStreamReader& reader, const QString& name)
{
    // The search only moves forward, so a caller must ask for siblings in document order. After a
    // match the caller reads the element's text, which leaves the reader at that element's end,
    // ready for the next search.
    while (reader.readNextStartElement())
    {
        if (reader.name() == name)
            return true;
        // Without the skip the next step would descend into this element, and a nested element of
        // the wanted name would be taken for a child of the event.
        reader.skipCurrentElement();
    }
    return false;
}

// Tells a real change from a repeated report: processNotifyBody marks forwarding as changed only
// when one of these three fields differs.
bool SameSettings(const CallsForwardingSettings& a, const CallsForwardingSettings& b)
{
    return a.enabled == b.enabled && a.forwardTo == b.forwardTo && a.ringCount == b.ringCount;
}

// Sets the report's kind only once the value element is found, so an incomplete event leaves the
// report as it was constructed.
void ReadDoNotDisturb(QXmlStreamReader& reader, FeatureEventReport* report)
{
    if (!FindChild(reader, QStringLiteral("doNotDisturbOn")))
    {
        logger.Debug("processNotifyBody", CLString(L"'DoNotDisturbEvent' is missing 'doNotDisturbOn'"));
        return;
    }
    const QString value = reader.readElementText();
    report->kind = FeatureEventReport::kDoNotDisturb;
    // Only the exact text "true" means on; "1" or "TRUE" reads as off.
    report->doNotDisturbOn = value == QLatin1String("true");
    logger.Trace("processNotifyBody",
                 CLString::Format(L"DoNotDisturbEvent:{doNotDisturbOn='%s'}", W(Text(value))));
}

// Expects forwardingType, forwardStatus, forwardTo and ringCount in this order, since FindChild
// cannot go back. The settings are collected in a local value, so an early return leaves the
// report untouched.
void ReadForwarding(QXmlStreamReader& reader, FeatureEventReport* report)
{
    if (!FindChild(reader, QStringLiteral("forwardingType")))
    {
        logger.Debug("processNotifyBody", CLString(L"'ForwardingEvent' is missing 'forwardingType'"));
        return;
    }
    const QString typeText = reader.readElementText();
    CallsForwardingType type;
    if (typeText == QLatin1String("forwardImmediate"))
        type = CALLS_FORWARDING_IMMEDIATE;
    else if (typeText == QLatin1String("forwardBusy"))
        type = CALLS_FORWARDING_BUSY;
    else if (typeText == QLatin1String("forwardNoAns"))
        type = CALLS_FORWARDING_NO_ANSWER;
    else
    {
        logger.Trace(
            "processNotifyBody",
            CLString::Format(L"'ForwardingEvent' has unsupported 'forwardingType': '%s'", W(Text(typeText))));
        return;
    }
    if (!FindChild(reader, QStringLiteral("forwardStatus")))
    {
        logger.Debug("processNotifyBody", CLString(L"'ForwardingEvent' is missing 'forwardStatus'"));
        return;
    }
    CallsForwardingSettings reported;
    reported.enabled = reader.readElementText() == QLatin1String("true");
    if (reported.enabled)
    {
        // The target is required only for an enabled forwarding. A disabled one is reported with
        // an empty forwardTo, so storing it also drops the number known before.
        if (!FindChild(reader, QStringLiteral("forwardTo")))
        {
            logger.Debug("processNotifyBody", CLString(L"'ForwardingEvent' is missing 'forwardTo'"));
            return;
        }
        reported.forwardTo = reader.readElementText();
        // The ring count is optional: when it is missing the event still counts, and ringCount
        // keeps its initial value.
        if (type == CALLS_FORWARDING_NO_ANSWER && FindChild(reader, QStringLiteral("ringCount")))
        {
            bool read = false;
            const int count = reader.readElementText().toInt(&read, 10);
            // Anything but a whole number from 1 to 100 becomes 0: "20" gives 20, while "0", "101"
            // and "abc" all give 0.
            reported.ringCount = read && count >= 1 && count <= 100 ? count : 0;
        }
    }
    logger.Trace("processNotifyBody",
                 CLString::Format(L"ForwardingEvent:{type='%s'; status='%s'; to='%s'; ringCount=%d}",
                                  W(Text(typeText)), reported.enabled ? L"true" : L"false",
                                  W(Text(reported.forwardTo)), reported.ringCount));
    // Reached only when every required element was there, so a report of this kind is always
    // complete.
    report->kind = FeatureEventReport::kForwarding;
    report->forwardingType = type;
    report->forwarding = reported;
}

} // namespace

// Accepts either bare XML or a body with MIME headers in front of it. The report comes back as
// constructed when the headers or the root element cannot be read.
FeatureEventReport ReadFeatureEventBody(const QString& text)
{
    FeatureEventReport report;
    QString document = text;
    const int header = text.indexOf(QStringLiteral("Content-Type"));
    if (header >= 0)
    {
        // The line break is part of the searched text, so the type must end its line; a parameter
        // after it, such as a charset, makes the body invalid.
        const int type = text.indexOf(QStringLiteral("application/x-as-feature-event+xml\r\n"), header);
        if (type < 0)
        {
            logger.Warning("processNotifyBody", CLString(L"Invalid content-type"));
            return report;
        }
        // The search starts at the type itself, so the line break that ends the type line can be
        // the first half of the blank line when no further header follows.
        const int empty = text.indexOf(QStringLiteral("\r\n\r\n"), type);
        if (empty < 0)
        {
            logger.Warning("processNotifyBody", CLString(L"Invalid content body"));
            return report;
        }
        // The 4 skips the two line breaks. Text after the XML does no harm, because reading goes
        // no further than the end of the root element.
        document = text.mid(empty + 4);
    }

    QXmlStreamReader reader;
    XMLStreamBounds::Admit(reader, document);
    // Moves to the root element, whose name selects the event; false for an empty or malformed
    // document.
    if (!reader.readNextStartElement())
    {
        logger.Warning("processNotifyBody",
                       CLString::Format(L"XML body parse error: %s", W(Text(reader.errorString()))));
        return report;
    }
    if (reader.name() == QLatin1String("DoNotDisturbEvent"))
        ReadDoNotDisturb(reader, &report);
    else if (reader.name() == QLatin1String("ForwardingEvent"))
        ReadForwarding(reader, &report);
    else
        logger.Debug("processNotifyBody",
                     CLString::Format(L"Unrecognized event type: '%s'", W(Text(reader.name().toString()))));
    // FindChild answers false for malformed XML as well as for a missing element, so the reader's
    // error is checked here to make the difference visible in the log.
    if (reader.hasError())
        logger.Warning("processNotifyBody",
                       CLString::Format(L"XML parsing error: %s", W(Text(reader.errorString()))));
    return report;
}

// What the feature events have reported so far, plus the mark of a forwarding change not yet
// announced. The service's methods read and write the fields directly, holding the lock.
class KvptCallsServicePrivate
{
public:
    explicit KvptCallsServicePrivate(std::recursive_mutex& lock) : lock(lock) {}

    // Reads one feature-event body and stores a complete event.
    void processNotifyBody(const QString& text);

    // Back to the state before the first report.
    void Reset()
    {
        // Takes no lock itself; Start calls it with callsLock held.
        dndOn = false;
        lastForwardingChange = QDateTime();
        immediateSettings = CallsForwardingSettings();
        noAnswerSettings = CallsForwardingSettings();
        busySettings = CallsForwardingSettings();
    }

    // Returns a reference into the state, so the lock must be held for as long as it is used. Any
    // type other than busy and no-answer gets the immediate settings.
    CallsForwardingSettings& Settings(int type)
    {
        if (type == CALLS_FORWARDING_BUSY)
            return busySettings;
        if (type == CALLS_FORWARDING_NO_ANSWER)
            return noAnswerSettings;
        return immediateSettings;
    }

    // The service's callsLock, not a lock of its own, so the service must outlive this object; its
    // destructor deletes the object while the base, passed its lock, still exists.
    std::recursive_mutex& lock;
    bool dndOn = false;
    // Valid while a change waits to be announced. OnNotify tests only its validity, not the time,
    // and clears it.
    QDateTime lastForwardingChange;
    CallsForwardingSettings immediateSettings;
    CallsForwardingSettings noAnswerSettings;
    CallsForwardingSettings busySettings;
};

void KvptCallsServicePrivate::processNotifyBody(const QString& text)
{
    // The body is parsed before the lock is taken, so reading XML does not hold up other users of
    // the call and queue maps.
    const FeatureEventReport report = ReadFeatureEventBody(text);
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (report.kind == FeatureEventReport::kDoNotDisturb)
    {
        dndOn = report.doNotDisturbOn;
    }
    else if (report.kind == FeatureEventReport::kForwarding)
    {
        CallsForwardingSettings& stored = Settings(report.forwardingType);
        // A report equal to the stored settings sets no mark, so a repeated notification causes no
        // forwarding event.
        if (!SameSettings(stored, report.forwarding))
        {
            stored = report.forwarding;
            lastForwardingChange = QDateTime::currentDateTimeUtc();
        }
    }
}

KvptCallsService::KvptCallsService(ServiceManager* manager)
    : ZsuaCallsService(manager), d(new KvptCallsServicePrivate(callsLock))
{
}

KvptCallsService::~KvptCallsService()
{
    delete d;
    d = nullptr;
}

CLStatusCode KvptCallsService::Start()
{
    // The base must be running first; if it fails, its status is returned and nothing has been
    // registered that would need undoing.
    const CLStatusCode started = ZsuaCallsService::Start();
    if (started != CLStatusCode())
        return started;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        // Cleared before the callback is set, so a report that arrives right after registration is
        // not wiped out.
        d->Reset();
    }
    if (SipCoordinator* coordinator = SipCoordinator::Instance())
        coordinator->m_notifyCallback = this;
    else
        logger.Warning("Start", CLString(L"Unable to set Notify Callback!"));
    // Asked for after the callback is in place, so the first notification finds its receiver. A
    // failure is only logged: the service then runs without feature events and Start still
    // succeeds.
    const zsua_error error = zsua_monitor_as_feature_events(1);
    if (error != ZSUA_SUCCESS)
        logger.Error("Start", CLString::Format(L"Failed to start monitoring AS Feature Events (%s)",
                                               ZsuaErrorToStr(error)));
    return CLStatusCode();
}

CLStatusCode KvptCallsService::Stop()
{
    const zsua_error error = zsua_monitor_as_feature_events(0);
    if (SipCoordinator* coordinator = SipCoordinator::Instance())
    {
        Notify::NotifyCallback* self = this;
        // Clears the callback only if it still points to this service; one registered by another
        // service in the meantime stays. The local copy is needed because the exchange writes the
        // current value into it on a mismatch.
        coordinator->m_notifyCallback.compare_exchange_strong(self, nullptr);
    }
    if (error != ZSUA_SUCCESS)
        logger.Error("Stop", CLString::Format(L"Failed to stop monitoring AS Feature Events (%s)",
                                              ZsuaErrorToStr(error)));
    // The base is stopped even when the feature events could not be turned off, and only its
    // status is returned.
    return ZsuaCallsService::Stop();
}

// A notification may come in several bodies: each updates the state, and the call with `last` set
// sends the events once for all of them. A null body is skipped but can still be the last.
void KvptCallsService::OnNotify(const wchar_t* body, zsua_boolean last)
{
    if (body != nullptr)
        d->processNotifyBody(QString::fromWCharArray(body));
    if (!last)
        return;
    bool dnd;
    bool changed;
    {
        // Reading and clearing the mark under one lock means a change stored later is kept for the
        // next notification. The events go out after the lock is released.
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        dnd = d->dndOn;
        changed = d->lastForwardingChange.isValid();
        d->lastForwardingChange = QDateTime();
    }
    EventDispatcher& events = GetCommunicator()->Events();
    // Sent at the end of every notification, changed or not, unlike the forwarding event.
    events.SendEvent(DoNotDisturbEvent(dnd));
    if (!changed)
    {
        logger.Trace("OnNotify", CLString(L"No CFW change detected, skipping..."));
        return;
    }
    logger.Trace("OnNotify", CLString(L"CFW change detected..."));
    // The mark is already cleared, so a change seen while the feature is disabled is dropped, not
    // announced later.
    if (IsCallsForwardingSupported())
        events.SendEvent(CallsForwardingEvent());
    else
        logger.Trace("OnNotify", CLString(L"Ignoring CFW change (feature not enabled)..."));
}

// Leaves dndOn alone: the stored state follows only when the server reports it.
bool KvptCallsService::ActivateDND(bool on)
{
    return zsua_activate_dnd(on ? 1 : 0) == 1;
}

bool KvptCallsService::IsCallsForwardingSupported() const
{
    return GetCommunicator()->Configuration()->getBool(Properties::CM_PROP_MISC_AS_FEATURE_EVT_CFW_ENABLED,
                                                       true, nullptr);
}

// Sends the request but does not store the settings; until the server's report arrives,
// GetCallsForwardingSettings returns the earlier ones.
CLStatusCode KvptCallsService::SetCallsForwardingSettings(CallsForwardingType type,
                                                          const CallsForwardingSettings& settings)
{
    zsua_error error;
    if (settings.enabled)
    {
        // Checked only when enabling, as disabling uses neither the number nor the ring count. For
        // no-answer 99 rings pass and 100 are refused; for the other types the count is not
        // checked.
        if (settings.forwardTo.isEmpty() || (type == CALLS_FORWARDING_NO_ANSWER && settings.ringCount > 99))
            return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
        // The library's index for a forwarding type is one less than the enumeration value.
        error = zsua_cfw_enable(type - 1, settings.forwardTo.toStdWString().c_str(), settings.ringCount);
    }
    else
    {
        error = zsua_cfw_disable(type - 1);
    }
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("SetCallsForwardingSettings",
                     CLString::Format(L"Failed to set calls forwarding (%s)", ZsuaErrorToStr(error)));
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    // Marks a change by hand, so the next complete notification announces forwarding even if the
    // reported settings equal the stored ones.
    d->lastForwardingChange = QDateTime::currentDateTimeUtc();
    return CLStatusCode();
}

// Returns a copy of the last reported settings, or the initial ones before any report; the status
// is always success.
CallsForwardingSettings KvptCallsService::GetCallsForwardingSettings(CallsForwardingType type,
                                                                     CLStatusCode* status) const
{
    if (status != nullptr)
        *status = CLStatusCode();
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    return d->Settings(type);
}

// Every path returns true: when no format can be applied, the number stays as dialled and the
// failure is at most logged.
bool KvptCallsService::NormalizeOutgoingNumber(CLString& number)
{
    const QString digits = number.ToQStringExact();
    if (!IsPositiveDecimal(digits))
        return true;
    ConfigurationManager* configuration = GetCommunicator()->Configuration();
    // The selection is "OFF", "USER" for one entry chosen by id, or a comma-separated list of "FX"
    // and "MB". The first two ignore case, the list parts do not.
    const QString selection =
        configuration->getString(Properties::CM_PROP_MISC_CLIP_SELECTION, QStringLiteral("OFF"), nullptr);
    if (selection.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0)
        return true;
    LoginManager* login = GetCommunicator()->Login();
    const Quillon::AccountInfo* account = login != nullptr ? login->GetAccountInfo() : nullptr;
    const auto apply = [&](const Quillon::ClipInfo& clip)
    {
        // A feature code without a place for the number (the operator's CLIR code) goes in front of
        // it: in its place it would call the code alone.
        QString format = clip.aNumberFormat.ToQStringExact();
        if (!format.contains(QLatin1String("%s")))
            format += QLatin1String("%s");
        // With digits 555, the format "9%s" gives "9555"; a format "12", extended above, gives
        // "12555".
        number = Text(format.replace(QStringLiteral("%s"), digits));
    };

    if (selection.compare(QLatin1String("USER"), Qt::CaseInsensitive) == 0)
    {
        const QString id =
            configuration->getString(Properties::CM_PROP_USER_CLIP_ID, QStringLiteral("PC"), nullptr);
        if (account != nullptr)
        {
            CLListIterator<Quillon::ClipInfo> it(account->clips);
            while (const Quillon::ClipInfo* clip = it.Next())
            {
                if (clip->id.ToQStringExact() == id)
                {
                    apply(*clip);
                    return true;
                }
            }
        }
        // Reached without an account as well as with an account that has no entry of this id.
        logger.Error("NormalizeOutgoingNumber",
                     CLString::Format(L"Failed to apply A# format with id '%s'", W(Text(id))));
        return true;
    }

    bool fixed = false;
    bool mobile = false;
    // An unknown part is logged and the rest still count. Parts are not trimmed, so in "FX, MB"
    // the second one is unknown because of its space.
    for (const QString& part : selection.split(QLatin1Char(','), Qt::SkipEmptyParts))
    {
        if (part == QLatin1String("FX"))
            fixed = true;
        else if (part == QLatin1String("MB"))
            mobile = true;
        else
            logger.Error("NormalizeOutgoingNumber",
                         CLString::Format(L"Failed to normalize A# for id '%s'", W(Text(part))));
    }
    if (!fixed && !mobile)
        return true;
    if (account != nullptr)
    {
        CLListIterator<Quillon::ClipInfo> it(account->clips);
        while (const Quillon::ClipInfo* clip = it.Next())
        {
            // The order of the account's entries decides, not that of the selection: with "MB,FX"
            // and an FX entry listed first, the FX format is applied.
            if ((fixed && clip->type == Quillon::ClipInfo::TYPE_FX) ||
                (mobile && clip->type == Quillon::ClipInfo::TYPE_MB))
            {
                apply(*clip);
                return true;
            }
        }
    }
    logger.Warning("NormalizeOutgoingNumber",
                   CLString::Format(L"Failed to apply A# format with ids '%s'", W(Text(selection))));
    return true;
}

// Builds the dial string for a known incoming call: parked calls use the call's own pattern with a
// park pickup code, the others the common format with the call id.
bool KvptCallsService::CreatePickupFAC(const CLString& callId, CLString& dialString)
{
    // An empty format turns pickup off for parked calls too, although their dial string does not
    // use it.
    if (pickupFormat.IsEmpty())
        return false;
    IncomingCallInfo::Type type;
    CLString pattern;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const IncomingCall* call = incomingCalls.Get(callId);
        if (call == nullptr)
        {
            logger.Error("CreatePickupFAC", CLString::Format(L"Call with ID '%s' not found", W(callId)));
            LogFailure(ErrorLogEntry::ACTION_ANSWER_CALL, 1);
            return false;
        }
        // Copied because the pointer leads into incomingCalls and may not be used once the lock is
        // released.
        type = call->info.GetType();
        pattern = call->pickupFAC;
    }
    if (type == IncomingCallInfo::TYPE_PARKED || type == IncomingCallInfo::TYPE_PARKED_KIND_10)
    {
        const CLString& code =
            type == IncomingCallInfo::TYPE_PARKED ? parkPickupCodeType2 : parkPickupCodeType3;
        // The code, not the call id, fills the pattern: "%s204" with the code 88 gives "88204".
        dialString = Text(pattern.ToQStringExact().replace(QStringLiteral("%s"), code.ToQStringExact()));
    }
    else
    {
        dialString =
            Text(pickupFormat.ToQStringExact().replace(QStringLiteral("%s"), callId.ToQStringExact()));
    }
    // A parked call with an empty pattern ends here as a failure.
    return !dialString.IsEmpty();
}

// One code serves every call, so the call id is not used.
bool KvptCallsService::CreateParkFAC(const CLString&, CLString& dialString)
{
    if (parkCode.IsEmpty())
        return false;
    dialString = parkCode;
    return true;
}

// An empty name, or the name the account gives the queue, goes back to the account's name; any
// other is left to the base. With "Sales" in the account, "" and "Sales" reset the queue, while
// "Front" becomes its own name.
bool KvptCallsService::ChangeQueueDisplayName(const CLInteger& queueId, const CLString& name)
{
    CLString number;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const QueueInfo* queue = queues.Get(queueId);
        if (queue == nullptr)
            return false;
        number = queue->GetQueueNumber();
    }
    LoginManager* login = GetCommunicator()->Login();
    const Quillon::AccountInfo* account = login != nullptr ? login->GetAccountInfo() : nullptr;
    const Quillon::MonitoredQueueInfo* own = nullptr;
    if (account != nullptr)
    {
        CLListIterator<Quillon::MonitoredQueueInfo> it(account->monitoredQueues);
        while (const Quillon::MonitoredQueueInfo* queue = it.Next())
        {
            // The account's entry is matched by queue number, not by id.
            if (queue->number.ToQStringExact() == number.ToQStringExact())
            {
                own = queue;
                break;
            }
        }
    }
    // Without an entry in the account there is no name to go back to, so even an empty name goes
    // to the base.
    if (own == nullptr || (!name.IsEmpty() && name.ToQStringExact() != own->name.ToQStringExact()))
        return ZsuaCallsService::ChangeQueueDisplayName(queueId, name);
    // Stores an empty name for the number, then renames the queue to the account's name.
    SetQueueDisplayNameSetting(number, CLString());
    RenameQueue(queueId, own->name);
    return true;
}

// Queue management is permanently on here and needs no agent or password: enabling succeeds
// without doing anything, while disabling and changing the password are refused.
bool KvptCallsService::EnableQueuesManagement(const CLString&, const CLString&)
{
    return true;
}

bool KvptCallsService::ChangeQueuesManagementPassword(const CLString&)
{
    return false;
}

bool KvptCallsService::DisableQueuesManagement()
{
    return false;
}

bool KvptCallsService::IsQueuesManagementEnabled() const
{
    return true;
}

// Requests monitoring for the account's queues that the user has not turned off. False means there
// were no queues or no readable settings; true does not promise that any queue was requested.
bool KvptCallsService::StartMonitoringQueues()
{
    LoginManager* login = GetCommunicator()->Login();
    const Quillon::AccountInfo* account = login != nullptr ? login->GetAccountInfo() : nullptr;
    if (account == nullptr || account->monitoredQueues.IsEmpty())
        return false;
    CLGenericHashMap<CLString, CLBoolean> wishes;
    if (!GetQueueSettings(wishes))
        return false;
    CLListIterator<Quillon::MonitoredQueueInfo> it(account->monitoredQueues);
    while (const Quillon::MonitoredQueueInfo* own = it.Next())
    {
        // Both low bits must be set for the flags to exclude a queue: 1 and 2 pass, 3 and 7 are
        // skipped. An id of -1 is skipped as well.
        if ((own->flags & 0x3) == 0x3 || own->queueId == -1)
            continue;
        const CLInteger queueId(own->queueId);
        {
            std::lock_guard<std::recursive_mutex> lock(callsLock);
            QueueInfo* queue = queues.Get(queueId);
            if (queue == nullptr)
                continue;
            // A queue without a stored wish is monitored; a stored refusal counts only if
            // monitoring is not mandatory.
            bool wish = true;
            if (const CLBoolean* stored = wishes.Get(queue->GetQueueNumber()))
                stored->GetValue(wish);
            if (!wish && !queue->IsMonitoringMandatory())
                continue;
            QueueInfoBuilder builder(queue->GetQueueId(), queue->GetName(), queue->GetQueueNumber());
            // Copies the whole entry into the builder, so that writing it back changes the
            // monitoring state alone and keeps the other fields.
            static_cast<QueueInfo&>(builder) = *queue;
            builder.SetMonitoringState(QueueInfo::MONITORING_REQUESTED);
            *queue = builder;
        }
        // Called after the lock is released, with the entry already marked as requested.
        ActivateQueueMonitoring(queueId, true);
    }
    return true;
}

// Handles exactly one queue per call. True means the queue is already in the wanted state or the
// request was accepted; the entry in `queues` is not updated here.
bool KvptCallsService::SetQueuesMonitoring(const CLList<CLInteger>& queueIds, bool on)
{
    if (queueIds.Count() != 1)
    {
        logger.Error("SetQueuesMonitoring", CLString(L"Invalid number of queues"));
        return false;
    }
    const char* method = on ? "ActivateQueueMonitoring" : "DeactivateQueueMonitoring";
    const int action = on ? ErrorLogEntry::ACTION_ACTIVATE_QUEUE_MONITORING
                          : ErrorLogEntry::ACTION_DEACTIVATE_QUEUE_MONITORING;
    const CLInteger& queueId = *queueIds.Get(0);
    CLString number;
    bool monitored;
    bool mandatory;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const QueueInfo* queue = queues.Get(queueId);
        if (queue == nullptr)
        {
            logger.Error(method,
                         CLString::Format(L"Failed to change monitoring for Queue with ID '%d' (not found)",
                                          queueId.Value()));
            LogFailure(action, 1);
            return false;
        }
        number = queue->GetQueueNumber();
        // Either of the two states is enough for the queue to count as monitored.
        monitored = queue->GetMonitoringState() == QueueInfo::MONITORING_ON ||
                    queue->GetMuhgState() == QueueInfo::MUHG_MONITORED;
        mandatory = queue->IsMonitoringMandatory() || queue->IsMonitoringRequired();
    }
    if (monitored && mandatory)
    {
        logger.Error(method,
                     CLString::Format(L"Trying to change monitoring for Queue with number '%s' (queue "
                                      L"monitoring is mandatory)",
                                      W(number)));
        // Nothing is stored or sent for such a queue: turning it on succeeds because it is on
        // already, turning it off fails.
        return on;
    }
    // Stored before the request, so the wish remains even if the request fails or the queue is
    // already in that state.
    SetQueueMonitoringSetting(number, on);
    if (monitored == on)
        return true;
    const zsua_error error = zsua_calls_queue_monitor(queueId.Value(), on ? 1 : 0);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error(method, CLString::Format(L"Failed to change monitoring for Queue with number '%s' (%s)",
                                              W(number), ZsuaErrorToStr(error)));
        LogFailure(action, error);
        return false;
    }
    logger.Info(method, CLString::Format(L"Changing monitoring for Queue with number '%s'", W(number)));
    return true;
}
