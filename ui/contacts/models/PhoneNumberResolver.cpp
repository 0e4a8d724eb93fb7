#include "PhoneNumberResolver.h"

#include "AddressBookModel.h"
#include "CLContactDetails.h"
#include "ClidMapping.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ContactAsyncRequest.h"
#include "ContactOperations.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "PhoneNumberComparator.h"

#include <QCache>
#include <QCoreApplication>
#include <QDebug>
#include <QRegExp>

#include <optional>

namespace
{

constexpr int cacheSize = 100;
constexpr int freshSeconds = 15;
// The called-id rules' texts are translated in this context.
const char* const ruleTextContext = "QObject";

// The rule's text, translated unless the rule says it is used as written. Qt 5 reads the source
// text of a translation as UTF-8.
QString ruleText(const CLString& text, bool untranslated)
{
    const QString written = text.ToQStringExact();
    if (untranslated)
        return written;
    return QCoreApplication::translate(ruleTextContext, written.toUtf8().constData());
}

// The number with every match of the rule's pattern replaced by the template.
QString transformed(const QString& number, const QRegExp& pattern, const QString& replacement)
{
    QString result = number;
    return result.replace(pattern, replacement);
}

} // namespace

struct CachedNumberInfo
{
    QDateTime expiry;
    PhoneNumberInfo info;
};

class PhoneNumberResolverImpl
{
public:
    explicit PhoneNumberResolverImpl(Communicator& owner) : cache(cacheSize), communicator(owner) {}

    QDateTime now() const { return clock != nullptr ? clock->now() : QDateTime::currentDateTime(); }
    // The cached info the cache usage allows; looking the number up makes its entry the most
    // recently used.
    std::optional<PhoneNumberInfo> cached(const QString& number,
                                          PhoneNumberResolver::CacheUsageControl usage);
    PhoneNumberInfo store(const QString& number, const PhoneNumberInfo& info);
    // The info of the first called-id rule that matches the number, if one does.
    std::optional<PhoneNumberInfo> applyRules(const QString& number);
    // The display name of voicemail and the call-pickup codes.
    QString specialNumberName(const QString& number) const;
    void resolveNumber(PhoneNumberInfoData& data, const QString& number, bool acceptPending);
    // The model's copy of a found contact, or the contact with its display information made.
    CLContact completed(const CLContact& found) const;
    bool numbersMatch(const QString& a, const QString& b) const;
    const Operator* currentOperator() const;

    static PhoneNumberInfoData& data(PhoneNumberInfo& info) { return *info.d; }

    QCache<QString, CachedNumberInfo> cache;
    PhoneNumberResolver::ResolveStrategy strategy = PhoneNumberResolver::STRATEGY_ALWAYS_SEARCH;
    AddressBookModel* addressBookModel = nullptr;
    Communicator& communicator;
    const PhoneNumberResolver::Clock* clock = nullptr;
};

const Operator* PhoneNumberResolverImpl::currentOperator() const
{
    const OperatorManager* operators = communicator.Operators();
    return operators != nullptr ? operators->GetCurrentOperator() : nullptr;
}

std::optional<PhoneNumberInfo> PhoneNumberResolverImpl::cached(const QString& number,
                                                               PhoneNumberResolver::CacheUsageControl usage)
{
    const CachedNumberInfo* entry = cache.object(number);
    if (entry == nullptr)
        return std::nullopt;
    switch (usage)
    {
    case PhoneNumberResolver::CACHE_FRESH:
    case PhoneNumberResolver::CACHE_DEFAULT:
        if (now() < entry->expiry)
            return entry->info;
        return std::nullopt;
    case PhoneNumberResolver::CACHE_ANY_AGE:
    case PhoneNumberResolver::CACHE_ONLY:
        return entry->info;
    default:
        return std::nullopt;
    }
}

PhoneNumberInfo PhoneNumberResolverImpl::store(const QString& number, const PhoneNumberInfo& info)
{
    cache.insert(number, new CachedNumberInfo{now().addSecs(freshSeconds), info}, 1);
    return info;
}

bool PhoneNumberResolverImpl::numbersMatch(const QString& a, const QString& b) const
{
    const Operator* current = currentOperator();
    // Without a current company, the comparison of any other company.
    const PhoneNumberComparator comparator =
        current != nullptr ? current->GetPhoneNumberComparator()
                           : PhoneNumberComparator{CLString(L"990"), CLString(), CLString(L"00")};
    return comparator.matches(CLString(a), CLString(b));
}

std::optional<PhoneNumberInfo> PhoneNumberResolverImpl::applyRules(const QString& number)
{
    const Operator* current = currentOperator();
    if (current == nullptr)
        return std::nullopt;
    for (const ClidMapping::Entry* entry : current->GetClidMappingEntries())
    {
        QRegExp pattern(entry->matchPattern.ToQStringExact(), Qt::CaseSensitive, QRegExp::RegExp);
        if (!pattern.isValid() || pattern.indexIn(number, 0) < 0)
            continue;
        PhoneNumberInfo info;
        PhoneNumberInfoData& found = data(info);
        if (entry->displayNameText.IsEmpty())
            resolveNumber(found, transformed(number, pattern, entry->searchNumber.ToQStringExact()), false);
        else
        {
            found.displayName = ruleText(entry->displayNameText,
                                         (entry->options & ClidMapping::OPTION_NAME_UNTRANSLATED) != 0);
            const QString argument = entry->displayNameArgument.ToQStringExact();
            if (!argument.isEmpty())
                found.displayName =
                    found.displayName.arg(transformed(number, pattern, argument), 0, QLatin1Char(' '));
            found.description = number;
        }
        if (!entry->descriptionText.IsEmpty())
        {
            found.description = ruleText(
                entry->descriptionText, (entry->options & ClidMapping::OPTION_DESCRIPTION_UNTRANSLATED) != 0);
            const QString argument = entry->descriptionArgument.ToQStringExact();
            if (!argument.isEmpty())
                found.description =
                    found.description.arg(transformed(number, pattern, argument), 0, QLatin1Char(' '));
        }
        if (!found.description.isEmpty() && numbersMatch(found.description, found.displayName))
            found.description.clear();
        return store(number, info);
    }
    return std::nullopt;
}

QString PhoneNumberResolverImpl::specialNumberName(const QString& number) const
{
    const ConfigurationManager* configuration = communicator.Configuration();
    if (configuration == nullptr)
        return QString();
    if (number == configuration->getString(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, nullptr))
        return PhoneNumberResolver::tr("Voicemail");
    if (number == configuration->getString(Properties::CM_PROP_FAC_PICKUP_MY_CALL, nullptr))
        return PhoneNumberResolver::tr("My Call Pickup");
    if (number == configuration->getString(Properties::CM_PROP_FAC_PICKUP_GROUP_CALL, nullptr))
        return PhoneNumberResolver::tr("Group Call Pickup");
    return QString();
}

void PhoneNumberResolverImpl::resolveNumber(PhoneNumberInfoData& data, const QString& number,
                                            bool acceptPending)
{
    if (strategy == PhoneNumberResolver::STRATEGY_ALWAYS_SEARCH || data.displayName.isEmpty())
    {
        QList<CLContact> found;
        QList<ContactSearchRequest*> pending;
        communicator.Contacts().findContactsByNumber(number, found, acceptPending ? &pending : nullptr,
                                                     nullptr);
        // Resolution is synchronous: searches that would have to wait are not started.
        qDeleteAll(pending);
        if (!found.isEmpty())
        {
            CLContact match = completed(found.first());
            data.displayName = match.displayName();
            for (int i = 1; i < found.size(); ++i)
            {
                CLContactDetail url = found.at(i).detail(CLContactUrl::DefinitionName);
                if (!url.isEmpty())
                    match.saveDetail(&url);
            }
            data.contact = match;
        }
        if (data.displayName.isEmpty())
        {
            data.displayName = number;
            return;
        }
    }
    data.description = number;
    if (data.displayName.compare(number, Qt::CaseInsensitive) == 0 || numbersMatch(data.displayName, number))
        data.description.clear();
}

CLContact PhoneNumberResolverImpl::completed(const CLContact& found) const
{
    if (addressBookModel == nullptr)
        return found;
    const QModelIndex row = addressBookModel->contactIndex(found.id());
    if (row.isValid())
        return addressBookModel->contact(row);
    CLContact contact = found;
    addressBookModel->synthesizeDisplayInfo(&contact);
    return contact;
}

PhoneNumberResolver::PhoneNumberResolver(Communicator& communicator, QObject* parent)
    : QObject(parent), d(std::make_unique<PhoneNumberResolverImpl>(communicator))
{
}

PhoneNumberResolver::~PhoneNumberResolver() = default;

void PhoneNumberResolver::setAddressBookModel(AddressBookModel* model)
{
    d->addressBookModel = model;
}

AddressBookModel* PhoneNumberResolver::addressBookModel() const
{
    return d->addressBookModel;
}

void PhoneNumberResolver::setResolveStrategy(ResolveStrategy strategy)
{
    d->strategy = strategy;
}

PhoneNumberResolver::ResolveStrategy PhoneNumberResolver::resolveStrategy() const
{
    return d->strategy;
}

void PhoneNumberResolver::setClock(const Clock* clock)
{
    d->clock = clock;
}

QString PhoneNumberResolver::anonymousNumberText()
{
    return tr("Private number");
}

PhoneNumberInfo PhoneNumberResolver::resolve(const QString& number, CacheUsageControl cacheUsage)
{
    PhoneNumberInfo info;
    if (number.isEmpty())
    {
        PhoneNumberResolverImpl::data(info).displayName = anonymousNumberText();
        return info;
    }
    if (const std::optional<PhoneNumberInfo> hit = d->cached(number, cacheUsage))
        return *hit;
    PhoneNumberInfoData& found = PhoneNumberResolverImpl::data(info);
    if (cacheUsage == CACHE_ONLY)
    {
        found.displayName = number;
        return info;
    }
    if (const std::optional<PhoneNumberInfo> ruled = d->applyRules(number))
        return *ruled;
    const QString special = d->specialNumberName(number);
    if (!special.isEmpty())
    {
        found.displayName = special;
        found.description = number;
        return info;
    }
    d->resolveNumber(found, number, false);
    return d->store(number, info);
}

PhoneNumberInfo PhoneNumberResolver::resolveIncoming(const QString& number, const QString& displayName,
                                                     CacheUsageControl cacheUsage)
{
    PhoneNumberInfo info;
    if (number.isEmpty())
        return info;
    if (const std::optional<PhoneNumberInfo> hit = d->cached(number, cacheUsage))
        return *hit;
    PhoneNumberInfoData& found = PhoneNumberResolverImpl::data(info);
    if (cacheUsage == CACHE_ONLY)
    {
        found.displayName = displayName;
        found.description = number;
        return info;
    }
    const OperatorManager* operators = d->communicator.Operators();
    const bool networkNameShown =
        operators == nullptr || !operators->IsCurrentOperator(OperatorManager::OPERATOR_VO_ZU);
    if (!displayName.isEmpty() && networkNameShown && !d->numbersMatch(displayName, number))
        found.displayName = displayName;
    d->resolveNumber(found, number, true);
    return d->store(number, info);
}

bool PhoneNumberResolver::purgeCachedNumber(const QString& number)
{
    return d->cache.remove(number);
}

void PhoneNumberResolver::asyncResultsAvailable()
{
    auto* request = qobject_cast<ContactSearchRequest*>(sender());
    if (request == nullptr)
        return;
    request->deleteLater();
    const QList<CLContact> results = request->contacts();
    qDebug("Found %d result(s)", results.size());
    if (results.isEmpty())
        return;
    const QString number = request->filter().searchString();
    CachedNumberInfo* entry = d->cache.object(number);
    if (entry == nullptr)
        return;
    PhoneNumberInfoData& found = PhoneNumberResolverImpl::data(entry->info);
    CLContact first = d->completed(results.first());
    if (!found.contact.isEmpty())
    {
        const QList<CLContactDetail> urls = found.contact.details(CLContactUrl::DefinitionName);
        for (auto url = urls.crbegin(); url != urls.crend(); ++url)
        {
            CLContactDetail copy = *url;
            copy.resetKey();
            first.saveDetail(&copy);
        }
        first.setId(found.contact.id());
    }
    else
    {
        if (found.description.isEmpty() && found.displayName == number)
            found.description = number;
        found.displayName = first.displayName();
    }
    found.contact = first;
    emit phoneNumberInfoUpdated(number);
}
