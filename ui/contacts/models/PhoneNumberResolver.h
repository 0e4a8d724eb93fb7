#pragma once

#include "PhoneNumberInfo.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class AddressBookModel;
class Communicator;
class PhoneNumberResolverImpl;

// Caller identification: the name shown for a number. In order: a cache of the last 100 numbers
// (fresh for 15 seconds), the operating company's called-id rules, the voicemail and call-pickup
// codes, the contacts service (own contacts before directory contacts) completed from the shared
// address-book model, and at last the number itself; "Private number" for a withheld one. GUI
// thread only; the contacts service is asked synchronously.
class PhoneNumberResolver : public QObject
{
    Q_OBJECT
public:
    // How a resolution uses the cache.
    enum CacheUsageControl
    {
        // Resolve anew and replace the entry.
        CACHE_REFRESH = 0,
        // The entry while it is fresh, else resolve anew.
        CACHE_FRESH = 1,
        CACHE_DEFAULT = 2,
        // The entry whatever its age, else resolve anew.
        CACHE_ANY_AGE = 3,
        // The entry whatever its age, else the number alone, without resolving or caching.
        CACHE_ONLY = 4,
    };

    enum ResolveStrategy
    {
        // The contacts service is always asked.
        STRATEGY_ALWAYS_SEARCH = 0,
        // Only while the info has no display name.
        STRATEGY_SEARCH_UNNAMED = 1,
    };

    // "Now" for the cache's freshness; local time by default.
    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual QDateTime now() const = 0;
    };

    explicit PhoneNumberResolver(Communicator& communicator, QObject* parent = nullptr);
    ~PhoneNumberResolver() override;

    // The model matched contacts are completed from; not owned.
    void setAddressBookModel(AddressBookModel* model);
    AddressBookModel* addressBookModel() const;
    void setResolveStrategy(ResolveStrategy strategy);
    ResolveStrategy resolveStrategy() const;
    // Null restores the local time. The clock must outlive its use.
    void setClock(const Clock* clock);

    // The identity of a number: rules, special numbers, contacts, the number.
    PhoneNumberInfo resolve(const QString& number, CacheUsageControl cacheUsage);
    // The identity of a caller, with the display name the network gave (shown when no contact
    // matches, except under VO-ZU); neither rules nor special numbers apply.
    PhoneNumberInfo resolveIncoming(const QString& number, const QString& displayName,
                                    CacheUsageControl cacheUsage);
    // Forgets the number's entry; true when there was one.
    bool purgeCachedNumber(const QString& number);

    // The text for a withheld number.
    static QString anonymousNumberText();

signals:
    void phoneNumberInfoUpdated(const QString& number);

private slots:
    // The end of an asynchronous number search started with this resolver as receiver.
    void asyncResultsAvailable();

private:
    std::unique_ptr<PhoneNumberResolverImpl> d;
};
