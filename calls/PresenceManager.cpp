#include "PresenceManager.h"

#include "CLGenericHashMap.h"
#include "CLString.h"
#include "CallsText.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "EventDispatcher.h"
#include "LoggerFacade.h"
#include "PresenceEvent.h"
#include "SipCoordinator.h"
#include "SipCoordinatorListeners.h"
#include "zsua.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegExp>
#include <QString>

#include <atomic>
#include <string>

namespace
{

LoggerFacade logger(L"PresenceManager");

const QString defaultPattern = QStringLiteral("^(.*)$");
const QString defaultTemplate = QStringLiteral("\\1");
constexpr int maxSubscriptionDuration = 300;

PresenceEvent::State PresenceOf(zsua_dialog_state state)
{
    switch (state)
    {
    case ZSUA_DIALOG_NULL:
        return PresenceEvent::STATE_NOT_FOUND;
    case ZSUA_DIALOG_TERMINATED:
        return PresenceEvent::STATE_NO_CALL;
    case ZSUA_DIALOG_TRYING:
    case ZSUA_DIALOG_PROCEEDING:
    case ZSUA_DIALOG_EARLY:
        return PresenceEvent::STATE_CALL_SETUP;
    case ZSUA_DIALOG_CONFIRMED:
        return PresenceEvent::STATE_IN_CALL;
    default:
        return PresenceEvent::STATE_UNKNOWN;
    }
}

} // namespace

// One watched address. The SIP layer reports for it on its own thread while it holds a busy-lamp
// slot, so the state fields are atomic and the record is deleted only after its slot is.
struct PresenceSubscription
{
    CLString address;
    CLString normalizedAddress;
    std::atomic<bool> terminated{false};
    std::atomic<int> state{PresenceEvent::STATE_UNKNOWN};
    PresenceManager* owner = nullptr;
    int buddyId = -1;
};

class PresenceManagerData : public DialogInfo::DialogInfoCallback
{
public:
    explicit PresenceManagerData(PresenceManager* owner) : m_owner(owner), m_subscriptions(16, 0.75f) {}
    ~PresenceManagerData() override { m_subscriptions.Clear(); }

    void OnDialogInfo(zsua_dialog_state state, bool terminated, void* userData) override
    {
        auto* record = static_cast<PresenceSubscription*>(userData);
        if (record == nullptr)
            return;
        const PresenceEvent::State presence = PresenceOf(state);
        record->state = presence;
        record->terminated = terminated;
        Send(presence, record->address);
    }

    void Send(PresenceEvent::State state, const CLString& address) const
    {
        if (Communicator* communicator = m_owner->GetCommunicator())
            communicator->Events().SendEvent(PresenceEvent(state, address));
    }

    PresenceManager* m_owner;
    int m_pollDuration = 0;
    int m_subscriptionDuration = maxSubscriptionDuration;
    QMutex m_mutex;
    QRegExp m_pattern;
    QString m_template;
    CLGenericHashMap<CLString, PresenceSubscription> m_subscriptions;
};

PresenceManager::PresenceManager(ServiceManager* manager)
    : CommunicatorService(CLInteger(16), manager, -1), m_data(new PresenceManagerData(this))
{
}

PresenceManager::~PresenceManager()
{
    delete m_data;
}

CLStatusCode PresenceManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

CLStatusCode PresenceManager::Start()
{
    ConfigurationManager* configuration = GetCommunicator()->Configuration();
    const int subscription =
        configuration->getInt(Properties::CM_PROP_PRESENCE_SUBSCRIPTION_DURATION, 0, nullptr);
    const int poll = configuration->getInt(Properties::CM_PROP_PRESENCE_POLL_DURATION, 0, nullptr);
    const QString match =
        configuration->getString(Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH, QString(), nullptr);
    QString pattern = defaultPattern;
    QString replacement = defaultTemplate;
    if (!match.isEmpty())
    {
        const QString result = configuration->getString(
            Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT, QString(), nullptr);
        if (!result.isEmpty())
        {
            pattern = match;
            replacement = result;
        }
    }
    {
        QMutexLocker lock(&m_data->m_mutex);
        m_data->m_subscriptionDuration =
            subscription <= 0
                ? 0
                : (subscription > maxSubscriptionDuration ? maxSubscriptionDuration : subscription);
        m_data->m_pollDuration = poll <= 0 ? 0 : (poll < subscription ? poll : subscription);
        m_data->m_pattern = QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp2);
        m_data->m_template = replacement;
    }
    if (SipCoordinator* coordinator = SipCoordinator::Instance())
        coordinator->m_dialogInfoCallback = m_data;
    return CLStatusCode();
}

CLStatusCode PresenceManager::Stop()
{
    if (SipCoordinator* coordinator = SipCoordinator::Instance())
        coordinator->m_dialogInfoCallback = nullptr;
    QMutexLocker lock(&m_data->m_mutex);
    // Once the reset has returned the SIP layer reports for no slot: the records can go.
    if (zsua_blf_reset() != ZSUA_SUCCESS)
        logger.Warning("Stop", L"Failed to delete buddy");
    m_data->m_subscriptions.Clear();
    return CLStatusCode();
}

void PresenceManager::normalizeURI(CLString& address) const
{
    QRegExp pattern;
    QString replacement;
    {
        QMutexLocker lock(&m_data->m_mutex);
        pattern = m_data->m_pattern;
        replacement = m_data->m_template;
    }
    if (!pattern.isValid() || pattern.isEmpty())
        return;
    QString text = address.ToQStringExact();
    text.remove(QRegExp(QStringLiteral("\\s")));
    text.replace(pattern, replacement);
    address = Text(text);
}

void PresenceManager::subscribe(const CLString& address, DurationHint hint)
{
    logger.Info("subscribe", CLString::Format(L"Subscribing to %s presence!", address.ToUnicode()));
    CLString normalized = address;
    normalizeURI(normalized);
    QMutexLocker lock(&m_data->m_mutex);
    PresenceSubscription* record = m_data->m_subscriptions.Get(address);
    if (record == nullptr)
    {
        record = new PresenceSubscription();
        record->address = address;
        record->normalizedAddress = normalized;
        record->owner = this;
        m_data->m_subscriptions.Put(address, record);
    }
    if (record->state == PresenceEvent::STATE_NOT_FOUND)
    {
        if (record->buddyId >= 0)
        {
            logger.Debug("subscribe",
                         CLString::Format(L"Deleting BLF subscription '%s'...", address.ToUnicode()));
            if (zsua_blf_del_buddy(record->buddyId) == ZSUA_SUCCESS)
                record->buddyId = -1;
        }
        m_data->Send(PresenceEvent::STATE_NOT_FOUND, address);
        return;
    }
    bool failed = false;
    if (record->buddyId >= 0)
    {
        failed = zsua_blf_set_subscribe(record->buddyId, 1) != ZSUA_SUCCESS;
    }
    else
    {
        const int duration =
            hint == DURATION_SUBSCRIPTION ? m_data->m_subscriptionDuration : m_data->m_pollDuration;
        const std::wstring target = record->normalizedAddress.ToQStringExact().toStdWString();
        int id = -1;
        zsua_error result = zsua_blf_add_buddy(target.c_str(), 1, duration, record, &id);
        if (result == ZSUA_ERR_TOO_MANY_OBJECTS && id < 0)
        {
            logger.Error("subscribe", CLString::Format(L"Could not subscribe BLF '%s' (too many)",
                                                       record->normalizedAddress.ToUnicode()));
            return;
        }
        if (result == ZSUA_ERR_TOO_MANY_OBJECTS)
        {
            const int reused = id;
            id = -1;
            logger.Debug("subscribe", CLString::Format(L"Deleting BLF subscription '%d'...", reused));
            PresenceSubscription* holder = nullptr;
            for (PresenceSubscription* other : m_data->m_subscriptions.GetValues())
            {
                if (other->buddyId == reused)
                    holder = other;
            }
            failed = holder == nullptr || zsua_blf_del_buddy(reused) != ZSUA_SUCCESS;
            if (!failed)
            {
                holder->buddyId = -1;
                result = zsua_blf_add_buddy(target.c_str(), 1, duration, record, &id);
                failed = result != ZSUA_SUCCESS;
            }
        }
        else if (result != ZSUA_SUCCESS)
        {
            record->buddyId = -1;
            return;
        }
        if (!failed)
            record->buddyId = id;
    }
    if (!failed)
    {
        const int state = record->state;
        if (state != PresenceEvent::STATE_UNKNOWN)
            m_data->Send(static_cast<PresenceEvent::State>(state), address);
        return;
    }
    const CLString failedAddress = record->normalizedAddress;
    lock.unlock();
    logger.Error("subscribe", CLString::Format(L"Could not subscribe BLF %s!", failedAddress.ToUnicode()));
    unsubscribe(address);
}

void PresenceManager::unsubscribe(const CLString& address)
{
    logger.Debug("unsubscribe", CLString::Format(L"Unsubscribing to %s presence!", address.ToUnicode()));
    QMutexLocker lock(&m_data->m_mutex);
    PresenceSubscription* record = m_data->m_subscriptions.Get(address);
    if (record == nullptr || record->buddyId < 0)
        return;
    if (zsua_blf_del_buddy(record->buddyId) != ZSUA_SUCCESS)
    {
        logger.Error("unsubscribe", CLString::Format(L"Failed to unsubscribe to %s BLF!",
                                                     record->normalizedAddress.ToUnicode()));
        return;
    }
    // The slot is gone: the SIP layer no longer reports for this record.
    delete m_data->m_subscriptions.Remove(address);
}

void PresenceManager::stopRefresh(const CLString& address)
{
    logger.Debug("stopRefresh", CLString::Format(L"Stop Refreshing to %s presence!", address.ToUnicode()));
    QMutexLocker lock(&m_data->m_mutex);
    PresenceSubscription* record = m_data->m_subscriptions.Get(address);
    if (record == nullptr)
    {
        logger.Warning("stopRefresh",
                       CLString::Format(L"BLF subscription not found: '%s'", address.ToUnicode()));
        return;
    }
    if (record->state != PresenceEvent::STATE_NOT_FOUND)
    {
        if (record->buddyId < 0)
            logger.Warning("stopRefresh",
                           CLString::Format(L"Could not stop BLF refresh: '%s'", address.ToUnicode()));
        else if (zsua_blf_stop_refresh(record->buddyId) != ZSUA_SUCCESS)
            logger.Error("stopRefresh",
                         CLString::Format(L"Could not stop BLF refresh: '%s'", address.ToUnicode()));
        return;
    }
    if (record->buddyId >= 0)
    {
        logger.Debug("stopRefresh",
                     CLString::Format(L"Deleting BLF subscription: '%s'", address.ToUnicode()));
        if (zsua_blf_del_buddy(record->buddyId) == ZSUA_SUCCESS)
            record->buddyId = -1;
    }
}

PresenceManager* Communicator::Presence()
{
    return ServiceAs<PresenceManager>(16);
}
