#include "AddressBookModel.h"

#include "AbstractContactsModelPrivate.h"
#include "AddressBookModelUpdater.h"
#include "ContactEvents.h"
#include "ContactOperations.h"
#include "OperatorManager.h"

#include <QCollator>
#include <QDebug>
#include <QElapsedTimer>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace
{

const QString localManagerUri = QStringLiteral("contacts:local");
const QChar corporateKey(QLatin1Char('$'));
const QChar otherKey(QLatin1Char('#'));

bool succeeded(const CLStatusCode& status)
{
    return status.code() == 0 || status.isNonError();
}

void report(CLStatusCode* status, const CLStatusCode& value)
{
    if (status != nullptr)
        *status = value;
}

// One row: its contact, the corporate-section switch as it stood when the row was made, and what
// the display information gives the row (kept so that ordering needs no detail lookups).
struct Row
{
    Row(const CLContact& rowContact, bool corporate) : contact(rowContact), corporateSections(corporate) {}

    CLContact contact;
    bool corporateSections;
    bool header = false;
    QString orderString;
    QChar key;
};

using Rows = std::vector<std::unique_ptr<Row>>;

// Whether row a comes before row b.
bool before(const Row& a, const Row& b)
{
    return QString::localeAwareCompare(a.orderString, b.orderString) < 0;
}

// The row numbers of the rows in ascending order of their order strings (the order of
// QString::localeAwareCompare, which on this platform is that of the system locale's collator),
// sorted through one collation key per row.
std::vector<int> sortedOrder(const Rows& rows)
{
    const QCollator collator{QLocale::system()};
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows)
        keys.push_back(collator.sortKey(row->orderString));
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    return order;
}

} // namespace

class AddressBookModelPrivate : public AbstractContactsModelPrivate
{
public:
    explicit AddressBookModelPrivate(Communicator& communicator)
        : AbstractContactsModelPrivate(communicator), loader(communicator)
    {
    }

    AddressBookModel* q() const { return static_cast<AddressBookModel*>(q_ptr); }

    bool isValidRow(int row) const override { return row >= 0 && row < static_cast<int>(rows.size()); }
    void OnContactsAddedEvent(const CommunicatorEvent& event) override;
    void OnContactsUpdatedEvent(const CommunicatorEvent& event) override;
    void OnContactsDeletedEvent(const CommunicatorEvent& event) override;
    void OnContactListResetEvent(const CommunicatorEvent& event) override;
    void OnCommunicatorStateChanged(Communicator::State state) override;
    void init() override;

    // A row for the contact, with the current switch and its display information.
    std::unique_ptr<Row> makeRow(const CLContact& contact) const;
    std::unique_ptr<Row> makeHeader(QChar section) const;
    // Synthesises the row's display information and notes what it gives the row.
    void describe(Row& row) const;
    QChar sectionKey(const Row& row) const;
    int rowOf(const CLContactId& id) const;
    // The first row that does not come before the given one.
    int lowerBound(const Row& row) const;
    // Without model signals.
    void insertSectionHeaderAt(int row, QChar section);
    void insertRow(int position, std::unique_ptr<Row> row);
    std::unique_ptr<Row> takeRow(int position);
    // Restores the header rules: every run of one key opened by exactly one header, no header at
    // the end. Scans from row 0 whenever the row is inside the rows.
    void resetContactListSections(int fromRow);
    // Removes the contact's row at i > 0, with the header before it when its section would be left
    // empty; answers the first row removed.
    int removeContactRow(int i);
    void takeLoadedContacts();
    void dropAllRows();

    AddressBookModelUpdater loader;
    Rows rows;
    bool corporateSections = false;
    // The ids of the contacts in the rows.
    QSet<CLContactId> ids;
};

std::unique_ptr<Row> AddressBookModelPrivate::makeRow(const CLContact& contact) const
{
    auto row = std::make_unique<Row>(contact, corporateSections);
    describe(*row);
    return row;
}

std::unique_ptr<Row> AddressBookModelPrivate::makeHeader(QChar section) const
{
    CLContact header;
    header.setType(CLContactTypeId(AbstractContactsModel::SECTION_HEADER_TYPE));
    CLContactDetail name(CLContactName::DefinitionName);
    name.setValue(CLContactName::FieldFirstName, QString(section));
    header.saveDetail(&name);
    return makeRow(header);
}

void AddressBookModelPrivate::describe(Row& row) const
{
    row.orderString = synthesizeDisplayInfo(&row.contact);
    row.header = row.contact.type() == AbstractContactsModel::SECTION_HEADER_TYPE;
    row.key = sectionKey(row);
}

QChar AddressBookModelPrivate::sectionKey(const Row& row) const
{
    if (row.corporateSections)
    {
        const CLContactId id = row.contact.id();
        if (id.isValid() && id.managerUri() != localManagerUri)
            return corporateKey;
        if (row.header &&
            row.contact.detail(CLContactName::DefinitionName).value(CLContactName::FieldFirstName) ==
                QString(corporateKey))
            return corporateKey;
    }
    const QChar first = row.orderString.isEmpty() ? QChar() : row.orderString.at(0);
    return first >= QLatin1Char('A') && first <= QLatin1Char('Z') ? first : otherKey;
}

int AddressBookModelPrivate::rowOf(const CLContactId& id) const
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i]->contact.id() == id)
            return static_cast<int>(i);
    }
    return -1;
}

int AddressBookModelPrivate::lowerBound(const Row& row) const
{
    const auto found =
        std::lower_bound(rows.begin(), rows.end(), row,
                         [](const std::unique_ptr<Row>& a, const Row& b) { return before(*a, b); });
    return static_cast<int>(found - rows.begin());
}

void AddressBookModelPrivate::insertSectionHeaderAt(int row, QChar section)
{
    insertRow(row, makeHeader(section));
}

void AddressBookModelPrivate::insertRow(int position, std::unique_ptr<Row> row)
{
    if (!row->header && row->contact.id().isValid())
        ids.insert(row->contact.id());
    rows.insert(rows.begin() + position, std::move(row));
}

std::unique_ptr<Row> AddressBookModelPrivate::takeRow(int position)
{
    std::unique_ptr<Row> row = std::move(rows[position]);
    rows.erase(rows.begin() + position);
    if (!row->header)
        ids.remove(row->contact.id());
    return row;
}

void AddressBookModelPrivate::dropAllRows()
{
    rows.clear();
    ids.clear();
}

int AddressBookModelPrivate::removeContactRow(int i)
{
    const int last = static_cast<int>(rows.size()) - 1;
    const bool sectionEmptied = rows[i - 1]->header && (i == last || rows[i + 1]->header);
    const int first = sectionEmptied ? i - 1 : i;
    q()->beginRemoveRows(QModelIndex(), first, i);
    for (int row = i; row >= first; --row)
        takeRow(row);
    q()->endRemoveRows();
    return first;
}

void AddressBookModelPrivate::resetContactListSections(int fromRow)
{
    if (!isValidRow(fromRow))
        return;
    AddressBookModel* model = q();
    if (!rows[0]->header)
    {
        model->beginInsertRows(QModelIndex(), 0, 0);
        insertSectionHeaderAt(0, rows[0]->key);
        model->endInsertRows();
    }
    bool previousHeader = rows[0]->header;
    QChar previousKey = rows[0]->key;
    int i = 1;
    while (i < static_cast<int>(rows.size()))
    {
        const bool header = rows[i]->header;
        const QChar key = rows[i]->key;
        if (key == previousKey)
            ++i;
        else if (header && previousHeader)
        {
            // Two headers in a row: the earlier one opens nothing. Row i moves up and the next
            // row is examined.
            model->beginRemoveRows(QModelIndex(), i - 1, i - 1);
            takeRow(i - 1);
            model->endRemoveRows();
        }
        else if (!header && !previousHeader)
        {
            model->beginInsertRows(QModelIndex(), i, i);
            insertSectionHeaderAt(i, key);
            model->endInsertRows();
            i += 2;
        }
        else if (previousHeader)
        {
            // The header above opens another section: it becomes this row's.
            Row& above = *rows[i - 1];
            CLContactDetail name(above.contact.detail(CLContactName::DefinitionName),
                                 CLContactName::DefinitionName);
            name.setValue(CLContactName::FieldFirstName, QString(key));
            above.contact.saveDetail(&name);
            describe(above);
            const QModelIndex changed = model->index(i - 1, 0);
            emit model->dataChanged(changed, changed);
            ++i;
        }
        else
            ++i;
        previousHeader = header;
        previousKey = key;
    }
    if (!rows.empty() && rows.back()->header)
    {
        const int last = static_cast<int>(rows.size()) - 1;
        model->beginRemoveRows(QModelIndex(), last, last);
        takeRow(last);
        model->endRemoveRows();
    }
}

void AddressBookModelPrivate::init()
{
    QObject::connect(&loader, &AddressBookModelUpdater::contactsReady, q(), &AddressBookModel::contactsReady);
}

void AddressBookModelPrivate::takeLoadedContacts()
{
    QElapsedTimer timer;
    timer.start();
    QStringList times;
    const auto note = [&] { times.append(QString::number(timer.elapsed())); };
    QList<CLContact> taken;
    loader.drainContactsTo(taken, -1);
    if (taken.isEmpty())
        return;
    note();
    Rows fresh;
    fresh.reserve(taken.size());
    while (!taken.isEmpty())
    {
        // The row holds the only reference, so that its display information is written in place.
        auto row = std::make_unique<Row>(taken.takeFirst(), corporateSections);
        describe(*row);
        fresh.push_back(std::move(row));
    }
    note();
    AddressBookModel* model = q();
    if (rows.empty())
    {
        // A contact added while the first read ran can also be in what the read returned: the
        // first copy stays.
        QSet<CLContactId> seen;
        Rows unique;
        unique.reserve(fresh.size());
        for (auto& row : fresh)
        {
            const CLContactId id = row->contact.id();
            if (id.isValid() && seen.contains(id))
            {
                qWarning("Ignoring would-be duplicated contact '%llu'", id.localId());
                continue;
            }
            if (id.isValid())
                seen.insert(id);
            unique.push_back(std::move(row));
        }
        const std::vector<int> order = sortedOrder(unique);
        note();
        Rows sorted;
        sorted.reserve(unique.size() + 30);
        QChar previousKey;
        for (int index : order)
        {
            std::unique_ptr<Row>& row = unique[index];
            if (row->key != previousKey)
            {
                sorted.push_back(makeHeader(row->key));
                previousKey = row->key;
            }
            sorted.push_back(std::move(row));
        }
        model->beginResetModel();
        rows = std::move(sorted);
        ids = std::move(seen);
        model->endResetModel();
    }
    else
    {
        note();
        for (auto& row : fresh)
        {
            const CLContactId id = row->contact.id();
            if (id.isValid() && ids.contains(id))
            {
                qWarning("Ignoring would-be duplicated contact '%llu'", id.localId());
                continue;
            }
            const int position = lowerBound(*row);
            const bool headerNeeded = position == 0 || rows[position - 1]->key != row->key;
            const QChar key = row->key;
            model->beginInsertRows(QModelIndex(), position, headerNeeded ? position + 1 : position);
            insertRow(position, std::move(row));
            if (headerNeeded)
                insertSectionHeaderAt(position, key);
            model->endInsertRows();
        }
    }
    note();
    qDebug("Address-book model update stats: %s", qUtf8Printable(times.join(QStringLiteral(", "))));
}

void AddressBookModelPrivate::OnContactsAddedEvent(const CommunicatorEvent& event)
{
    const QList<CLContactId> added = ContactsAddedEvent(event).contactIds();
    if (added.isEmpty())
    {
        qWarning("Received empty update event");
        return;
    }
    loader.fetchContacts(added);
}

void AddressBookModelPrivate::OnContactsUpdatedEvent(const CommunicatorEvent& event)
{
    AddressBookModel* model = q();
    for (const CLContactId& id : ContactsUpdatedEvent(event).contactIds())
    {
        int a = rowOf(id);
        if (a < 0)
        {
            qWarning("Received update event for unknown contact");
            continue;
        }
        const CLContact updated = communicator.Contacts().getContact(id, nullptr);
        if (updated.isEmpty())
            continue;
        std::unique_ptr<Row> row = makeRow(updated);
        int n = lowerBound(*row);
        const QChar oldKey = rows[a]->key;
        const QChar newKey = row->key;
        if (n == 0)
        {
            model->beginInsertRows(QModelIndex(), 0, 0);
            insertSectionHeaderAt(0, newKey);
            model->endInsertRows();
            ++a;
            ++n;
        }
        if (n == a || n == a + 1)
        {
            takeRow(a);
            insertRow(a, std::move(row));
            const QModelIndex changed = model->index(a, 0);
            emit model->dataChanged(changed, changed);
        }
        else
        {
            model->beginRemoveRows(QModelIndex(), a, a);
            takeRow(a);
            model->endRemoveRows();
            const int position = n > a ? n - 1 : n;
            model->beginInsertRows(QModelIndex(), position, position);
            insertRow(position, std::move(row));
            model->endInsertRows();
        }
        if (oldKey != newKey)
            resetContactListSections(0);
    }
}

void AddressBookModelPrivate::OnContactsDeletedEvent(const CommunicatorEvent& event)
{
    for (const CLContactId& id : ContactsDeletedEvent(event).contactIds())
    {
        const int i = rowOf(id);
        if (i < 0)
            qWarning("Received delete event for unknown contact");
        else if (i == 0)
            qWarning("Zero should be section header");
        else
            removeContactRow(i);
    }
}

void AddressBookModelPrivate::OnContactListResetEvent(const CommunicatorEvent& event)
{
    const QString uri = ContactListResetEvent(event).managerUri();
    qDebug("Contact manager '%s' has been reset", qUtf8Printable(uri));
    loader.fetchAllContacts(uri);
    int i = 0;
    while (i < static_cast<int>(rows.size()))
    {
        if (rows[i]->contact.id().managerUri() != uri)
            ++i;
        else if (i == 0)
        {
            qWarning("Zero should be section header");
            ++i;
        }
        else
            i = removeContactRow(i);
    }
}

void AddressBookModelPrivate::OnCommunicatorStateChanged(Communicator::State state)
{
    AddressBookModel* model = q();
    if (state == Communicator::COMMUNICATOR_STARTED)
    {
        const OperatorManager* operators = communicator.Operators();
        corporateSections =
            operators == nullptr || !operators->IsCurrentOperator(OperatorManager::OPERATOR_VO_ZU);
        model->beginResetModel();
        dropAllRows();
        loader.fetchAllContacts(QString());
        model->endResetModel();
    }
    else if (state == Communicator::COMMUNICATOR_STOPPING)
    {
        model->beginResetModel();
        loader.cancelPendingTasks();
        dropAllRows();
        model->endResetModel();
    }
}

AddressBookModel::AddressBookModel(Communicator& communicator, QObject* parent)
    : AbstractContactsModel(new AddressBookModelPrivate(communicator), parent)
{
    d()->q_ptr = this;
    d()->init();
}

AddressBookModel::~AddressBookModel() = default;

AddressBookModelPrivate* AddressBookModel::d()
{
    return static_cast<AddressBookModelPrivate*>(d_ptr);
}

const AddressBookModelPrivate* AddressBookModel::d() const
{
    return static_cast<const AddressBookModelPrivate*>(d_ptr);
}

int AddressBookModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(d()->rows.size());
}

QVariant AddressBookModel::data(const QModelIndex& index, int role) const
{
    if (role != SectionKeyRole)
        return AbstractContactsModel::data(index, role);
    if (!index.isValid() || !d()->isValidRow(index.row()))
        return QVariant();
    return d()->rows[index.row()]->key;
}

CLContact AddressBookModel::contact(const QModelIndex& index) const
{
    if (!index.isValid() || !d()->isValidRow(index.row()))
        return CLContact();
    return d()->rows[index.row()]->contact;
}

CLContactId AddressBookModel::contactId(const QModelIndex& index) const
{
    return contact(index).id();
}

QModelIndex AddressBookModel::contactIndex(const CLContactId& id) const
{
    const int row = d()->rowOf(id);
    return row < 0 ? QModelIndex() : index(row, 0);
}

QModelIndex AddressBookModel::contactIndex(const CLContactId& id, int fromRow, int count) const
{
    const int size = rowCount();
    if (fromRow < 0 || fromRow >= size)
        return QModelIndex();
    const int end = count > 0 ? std::min(size, fromRow + count) : size;
    for (int row = fromRow; row < end; ++row)
    {
        if (d()->rows[row]->contact.id() == id)
            return index(row, 0);
    }
    return QModelIndex();
}

QModelIndex AddressBookModel::findContactByNumber(const QString& number) const
{
    if (number.isEmpty())
        return QModelIndex();
    QList<CLContact> found;
    const CLStatusCode status =
        d()->communicator.Contacts().findContactsByNumber(number, found, nullptr, nullptr);
    if (!succeeded(status) || found.isEmpty())
        return QModelIndex();
    return contactIndex(found.first().id());
}

CLStatusCode AddressBookModel::resetContact(CLContact& contact) const
{
    if (!contact.id().isValid())
        return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    const int row = d()->rowOf(contact.id());
    if (row < 0)
        return zel::makeCLStatusCode(zel::SC_NOT_FOUND);
    contact = d()->rows[row]->contact;
    return CLStatusCode();
}

int AddressBookModel::favouritesCount() const
{
    int count = 0;
    for (const auto& row : d()->rows)
    {
        const CLContactDetail favourite = row->contact.detail(CLContactFavorite::DefinitionName);
        if (!favourite.isEmpty() && favourite.variantValue(CLContactFavorite::FieldFavorite).toBool())
            ++count;
    }
    return count;
}

bool AddressBookModel::isFavouritesFull() const
{
    return favouritesCount() > 8;
}

QModelIndex AddressBookModel::saveContact(CLContact& contact, CLStatusCode* status)
{
    ContactOperations& contacts = d()->communicator.Contacts();
    if (!contact.id().isValid())
    {
        report(status, contacts.saveContact(contact));
        return QModelIndex();
    }
    const QModelIndex row = contactIndex(contact.id());
    if (!row.isValid())
    {
        report(status, zel::makeCLStatusCode(zel::SC_NOT_FOUND));
        return QModelIndex();
    }
    const CLStatusCode saved = contacts.saveContact(contact);
    report(status, saved);
    return succeeded(saved) ? row : QModelIndex();
}

void AddressBookModel::doResetContactsLayout(bool resort)
{
    AddressBookModelPrivate* p = d();
    if (p->rows.empty())
        return;
    emit layoutAboutToBeChanged();
    for (auto& row : p->rows)
        p->describe(*row);
    if (!resort)
    {
        emit layoutChanged();
        return;
    }
    const std::vector<int> order = sortedOrder(p->rows);
    std::vector<int> newRowOf(order.size());
    Rows sorted;
    sorted.reserve(order.size());
    for (size_t position = 0; position < order.size(); ++position)
    {
        newRowOf[order[position]] = static_cast<int>(position);
        sorted.push_back(std::move(p->rows[order[position]]));
    }
    p->rows = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.append(index(newRowOf[old.row()], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
    p->resetContactListSections(0);
}

void AddressBookModel::contactsReady()
{
    d()->takeLoadedContacts();
}
