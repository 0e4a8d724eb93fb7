#include "ContactSelectionModel.h"

#include "CLContactDetails.h"
#include "CSVImport.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ImportProgressEvent.h"

#include <QColor>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <vector>

namespace
{

struct CodeText
{
    int code;
    const char* text;
};

const CodeText codeTexts[] = {
    {zel::CSV_IMPORT_ERR_INVALID_FILE, "Invalid or corrupt file"},
    {zel::CSV_IMPORT_ERR_NO_VALID_COLUMNS, "No valid columns found"},
    {zel::CSV_IMPORT_ERR_NO_CONTACTS, "No contacts found in file"},
    {zel::CSV_IMPORT_ERR_TOO_MANY_CONTACTS, "File has too many contacts"},
    {zel::CSV_IMPORT_ERR_FILE_TOO_LARGE, "File is too large"},
};

// The validation flags of a row: to be validated, or after validation the reasons it is invalid
// (none: valid).
enum ValidationFlag
{
    TO_VALIDATE = 1,
    NO_NUMBER_OR_EMAIL = 2,
    INVALID_FIXED_NUMBER = 4,
    INVALID_MOBILE_NUMBER = 8,
};

// The import engine's target fields that the table shows.
enum TargetField
{
    TARGET_FIRST_NAME = 0,
    TARGET_SURNAME = 1,
    TARGET_PHONE_MOBILE = 9,
};

const char* const voiceCallAction = "voiceCall";

const QRegularExpression& numberPattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\+?)([0-9 ]{1,16})")));
    return pattern;
}

CLStatusCode importError(zel::CsvImportError code)
{
    return zel::makeCLStatusCode(code);
}

// The number of the contact's first phone number of that type; null when it has none.
QString phoneNumberOfType(const CLContact& contact, int type)
{
    for (const CLContactPhoneNumber& phone : contact.details<CLContactPhoneNumber>())
        if (phone.type() == type)
            return phone.value(CLContactPhoneNumber::FieldNumber);
    return QString();
}

// Calls go to the contact's preferred number: when it has none (a number typed into a row that had
// none, or the preferred one cleared), its first number takes that part, as the import engine
// gives it.
void keepPreferredVoiceNumber(CLContact& contact)
{
    if (!CLContactPhoneNumber::preferredVoiceNumber(contact).isEmpty())
        return;
    const QList<CLContactPhoneNumber> phones = contact.details<CLContactPhoneNumber>();
    if (!phones.isEmpty())
        contact.setPreferredDetail(phones.first(), QLatin1String(voiceCallAction));
}

} // namespace

const char* CsvImportErrorCategory::name() const
{
    return "CsvImportError";
}

const char* CsvImportErrorCategory::errorDescription(int code, bool* genericText) const
{
    for (const CodeText& entry : codeTexts)
    {
        if (entry.code == code)
        {
            if (genericText != nullptr)
                *genericText = false;
            return entry.text;
        }
    }
    return CLStatusCategory::errorDescription(code, genericText);
}

const CLStatusCategory& csvImportErrorCLStatusCategory()
{
    static const CsvImportErrorCategory category;
    return category;
}

CLStatusCode zel::makeCLStatusCode(CsvImportError code)
{
    if (code == CSV_IMPORT_SUCCESS)
        return CLStatusCode();
    return CLStatusCode(code, csvImportErrorCLStatusCategory());
}

// One row: a parsed contact, its cached validation and whether the user checked it.
struct ContactSelectionItem
{
    explicit ContactSelectionItem(const CLContact& parsed) : contact(parsed) {}

    CLContact contact;
    int flags = TO_VALIDATE;
    bool checked = false;
};

class ContactSelectionModelImpl : public EventListener
{
public:
    ContactSelectionModelImpl(Communicator& owner, ContactSelectionModel* model)
        : communicator(owner), q(model)
    {
    }

    void OnEvent(const CommunicatorEvent& event) override
    {
        if (event.GetType() == ImportProgressEvent::EventType)
            onImportProgressEvent(ImportProgressEvent(event));
    }
    void onImportProgressEvent(const ImportProgressEvent& event);

    // An index of this model inside the rows and columns.
    bool isValidIndex(const QModelIndex& index) const
    {
        return index.model() == q && index.row() >= 0 && index.row() < static_cast<int>(rows.size()) &&
               index.column() >= 0 && index.column() < ContactSelectionModel::COLUMN_COUNT;
    }
    ContactSelectionItem& item(const QModelIndex& index) const
    {
        return *rows[static_cast<size_t>(index.row())];
    }
    // Validates the item when it is marked so, keeping the result; true when it is valid.
    static bool isValidSelectionItem(ContactSelectionItem& item);
    static QString invalidReasons(int flags);
    QVariant itemData(ContactSelectionItem& item, int column, int role) const;
    // The edit of a name or of the mobile number; false when the contact refused it.
    static bool editContact(ContactSelectionItem& item, int column, const QString& text);

    Communicator& communicator;
    ContactSelectionModel* q;
    // The job whose rows the model shows; its destructor stops and waits for its thread.
    std::unique_ptr<CSVImport> job;
    std::vector<std::unique_ptr<ContactSelectionItem>> rows;
    int maximumContacts = ContactSelectionModel::DEFAULT_MAXIMUM_CONTACTS;
};

void ContactSelectionModelImpl::onImportProgressEvent(const ImportProgressEvent& event)
{
    // The events of an earlier file can still be queued after another file was loaded.
    if (job == nullptr || event.GetInstanceId() != job->GetInstanceId())
        return;
    if (event.GetErrorCode() != -1)
    {
        qWarning("Import progress error");
        return;
    }
    if (event.GetCount() == 0)
        return;
    const CLContact contact = event.GetContact();
    if (contact.isEmpty())
        return;
    const int row = static_cast<int>(rows.size());
    q->beginInsertRows(QModelIndex(), row, row);
    rows.push_back(std::make_unique<ContactSelectionItem>(contact));
    q->endInsertRows();
}

bool ContactSelectionModelImpl::isValidSelectionItem(ContactSelectionItem& item)
{
    if ((item.flags & TO_VALIDATE) != 0)
    {
        const QString email =
            item.contact.detail(CLContactEmail::DefinitionName).value(CLContactEmail::FieldAddress);
        const QString fixed = phoneNumberOfType(item.contact, CLContactPhoneNumber::TYPE_FIXED);
        const QString mobile = phoneNumberOfType(item.contact, CLContactPhoneNumber::TYPE_MOBILE);
        if (email.isEmpty() && fixed.isEmpty() && mobile.isEmpty())
            item.flags = NO_NUMBER_OR_EMAIL;
        else
        {
            item.flags = 0;
            if (!fixed.isEmpty() && !numberPattern().match(fixed).hasMatch())
                item.flags |= INVALID_FIXED_NUMBER;
            if (!mobile.isEmpty() && !numberPattern().match(mobile).hasMatch())
                item.flags |= INVALID_MOBILE_NUMBER;
        }
    }
    return item.flags == 0;
}

QString ContactSelectionModelImpl::invalidReasons(int flags)
{
    const QString separator = QStringLiteral("<br/>- ");
    QString text = ContactSelectionModel::tr("Invalid contact:");
    if ((flags & NO_NUMBER_OR_EMAIL) != 0)
        return text + separator + ContactSelectionModel::tr("must have at least one number or email address");
    if ((flags & INVALID_FIXED_NUMBER) != 0)
        text += separator + ContactSelectionModel::tr("invalid fixed number");
    if ((flags & INVALID_MOBILE_NUMBER) != 0)
        text += separator + ContactSelectionModel::tr("invalid mobile number");
    return text;
}

QVariant ContactSelectionModelImpl::itemData(ContactSelectionItem& item, int column, int role) const
{
    const bool checkColumn = column == ContactSelectionModel::COLUMN_CHECK;
    switch (role)
    {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::UserRole:
        if (checkColumn)
            return role == Qt::UserRole ? QVariant(item.checked && isValidSelectionItem(item)) : QVariant();
        if (column == ContactSelectionModel::COLUMN_FIRST_NAME)
            return item.contact.detailFieldValue(CLContactName::FieldFirstName);
        if (column == ContactSelectionModel::COLUMN_LAST_NAME)
            return item.contact.detailFieldValue(CLContactName::FieldLastName);
        return phoneNumberOfType(item.contact, CLContactPhoneNumber::TYPE_MOBILE);
    case Qt::CheckStateRole:
        if (!checkColumn)
            return QVariant();
        return static_cast<int>(item.checked && isValidSelectionItem(item) ? Qt::Checked : Qt::Unchecked);
    case Qt::ForegroundRole:
        return isValidSelectionItem(item) ? QVariant() : QVariant(QColor(230, 0, 0));
    case Qt::ToolTipRole:
        return isValidSelectionItem(item) ? QVariant() : QVariant(invalidReasons(item.flags));
    default:
        return QVariant();
    }
}

bool ContactSelectionModelImpl::editContact(ContactSelectionItem& item, int column, const QString& text)
{
    CLContact& contact = item.contact;
    if (column == ContactSelectionModel::COLUMN_FIRST_NAME ||
        column == ContactSelectionModel::COLUMN_LAST_NAME)
    {
        CLContactDetail name(contact.detail(CLContactName::DefinitionName), CLContactName::DefinitionName);
        name.setValue(column == ContactSelectionModel::COLUMN_FIRST_NAME ? CLContactName::FieldFirstName
                                                                         : CLContactName::FieldLastName,
                      text);
        return contact.saveDetail(&name);
    }
    CLContactPhoneNumber mobile;
    bool found = false;
    for (const CLContactPhoneNumber& phone : contact.details<CLContactPhoneNumber>())
    {
        if (phone.type() == CLContactPhoneNumber::TYPE_MOBILE)
        {
            mobile = phone;
            found = true;
            break;
        }
    }
    if (text.isEmpty())
    {
        if (found && !contact.removeDetail(&mobile))
            return false;
    }
    else
    {
        if (!found)
            mobile.setType(CLContactPhoneNumber::TYPE_MOBILE, QString());
        mobile.setValue(CLContactPhoneNumber::FieldNumber, text);
        if (!contact.saveDetail(&mobile))
            return false;
    }
    keepPreferredVoiceNumber(contact);
    return true;
}

ContactSelectionModel::ContactSelectionModel(Communicator& communicator, QObject* parent)
    : QAbstractTableModel(parent), d(new ContactSelectionModelImpl(communicator, this))
{
    communicator.Events().ConnectEvent(d, ImportProgressEvent::EventType);
}

ContactSelectionModel::~ContactSelectionModel()
{
    d->communicator.Events().DisconnectEvent(d, ImportProgressEvent::EventType);
    delete d;
}

CLStatusCode ContactSelectionModel::loadCsvFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    // Only a regular file: a pipe or a device could block the parse or never end.
    const QFileInfo file(fileName);
    if (!file.isFile())
        return importError(zel::CSV_IMPORT_ERR_INVALID_FILE);
    if (file.size() > MAX_FILE_SIZE)
        return importError(zel::CSV_IMPORT_ERR_FILE_TOO_LARGE);
    auto next = std::make_unique<CSVImport>(&d->communicator);
    if (!next->SetFile(CLString(fileName)))
        return importError(zel::CSV_IMPORT_ERR_INVALID_FILE);

    // Each shown field takes the first of its column names that the file has, ignoring case: the
    // table's own header in the user's language, then the names of the example and of common
    // exports.
    const struct
    {
        int target;
        QStringList names;
    } targets[] = {
        {TARGET_FIRST_NAME,
         {headerData(COLUMN_FIRST_NAME, Qt::Horizontal, Qt::DisplayRole).toString(), "First name"}},
        {TARGET_SURNAME,
         {headerData(COLUMN_LAST_NAME, Qt::Horizontal, Qt::DisplayRole).toString(), "Surname", "Last Name"}},
        {TARGET_PHONE_MOBILE,
         {headerData(COLUMN_PHONE, Qt::Horizontal, Qt::DisplayRole).toString(), "Phone Number", "Mobile",
          "Fixed"}},
    };
    bool mapped = false;
    for (const auto& target : targets)
    {
        for (const QString& name : target.names)
        {
            if (next->GetMapping().Map(CLString(name), target.target, true, -1))
            {
                mapped = true;
                break;
            }
        }
    }
    if (!mapped)
        return importError(zel::CSV_IMPORT_ERR_NO_VALID_COLUMNS);
    if (!next->ContactsCount())
        return importError(zel::CSV_IMPORT_ERR_NO_CONTACTS);
    if (next->GetContactsCount() > d->maximumContacts)
        return importError(zel::CSV_IMPORT_ERR_TOO_MANY_CONTACTS);

    beginResetModel();
    d->rows.clear();
    endResetModel();
    std::unique_ptr<CSVImport> previous = std::move(d->job);
    d->job = std::move(next);
    const bool started = d->job->StartImport();
    previous.reset();
    return started ? CLStatusCode() : zel::makeCLStatusCode(zel::SC_UNKNOWN);
}

int ContactSelectionModel::maximumContacts() const
{
    return d->maximumContacts;
}

void ContactSelectionModel::setMaximumContacts(int maximum)
{
    if (maximum >= 1)
        d->maximumContacts = maximum;
}

int ContactSelectionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(d->rows.size());
}

int ContactSelectionModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant ContactSelectionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    {
        switch (section)
        {
        case COLUMN_CHECK:
            return QString();
        case COLUMN_FIRST_NAME:
            return tr("First Name");
        case COLUMN_LAST_NAME:
            return tr("Last Name");
        case COLUMN_PHONE:
            return tr("Phone number");
        default:
            break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant ContactSelectionModel::data(const QModelIndex& index, int role) const
{
    if (!d->isValidIndex(index))
    {
        qWarning("Failed to get data from model - Invalid index");
        return QVariant();
    }
    return d->itemData(d->item(index), index.column(), role);
}

Qt::ItemFlags ContactSelectionModel::flags(const QModelIndex& index) const
{
    if (!d->isValidIndex(index))
    {
        qWarning("Failed to get data from model - Invalid index");
        return Qt::NoItemFlags;
    }
    if (index.column() == COLUMN_CHECK)
        return Qt::ItemIsUserCheckable |
               (ContactSelectionModelImpl::isValidSelectionItem(d->item(index)) ? Qt::ItemIsEnabled
                                                                                : Qt::NoItemFlags);
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

bool ContactSelectionModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!d->isValidIndex(index))
    {
        qWarning("Failed to set data - Invalid index");
        return false;
    }
    ContactSelectionItem& item = d->item(index);
    if (role == Qt::CheckStateRole)
    {
        const bool check = value.toInt() == Qt::Checked;
        if (check && !ContactSelectionModelImpl::isValidSelectionItem(item))
            return false;
        item.checked = check;
        emit dataChanged(index, index);
        return true;
    }
    if (role != Qt::EditRole || index.column() == COLUMN_CHECK)
        return false;
    const bool wasValid = ContactSelectionModelImpl::isValidSelectionItem(item);
    if (!ContactSelectionModelImpl::editContact(item, index.column(), value.toString().trimmed()))
        return false;
    item.flags = TO_VALIDATE;
    // A change of validity changes the check box, the colour and the tool tip of the whole row.
    if (ContactSelectionModelImpl::isValidSelectionItem(item) != wasValid)
        emit dataChanged(this->index(index.row(), COLUMN_CHECK), this->index(index.row(), COLUMN_COUNT - 1));
    else
        emit dataChanged(index, index);
    return true;
}

void ContactSelectionModel::selectAllContacts(bool select)
{
    if (d->rows.empty())
        return;
    for (const auto& item : d->rows)
        if (ContactSelectionModelImpl::isValidSelectionItem(*item))
            item->checked = select;
    emit dataChanged(index(0, COLUMN_CHECK), index(rowCount() - 1, COLUMN_CHECK));
}

int ContactSelectionModel::numberSelectedContacts() const
{
    int count = 0;
    for (const auto& item : d->rows)
        count += item->checked && ContactSelectionModelImpl::isValidSelectionItem(*item) ? 1 : 0;
    return count;
}

void ContactSelectionModel::selectedContacts(QList<CLContact>& contacts) const
{
    for (const auto& item : d->rows)
        if (item->checked && ContactSelectionModelImpl::isValidSelectionItem(*item))
            contacts.append(item->contact);
}
