#include "CSVImport.h"

#include "CLContact.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "ImportProgressEvent.h"

#include <QString>

namespace
{

const wchar_t* const finalFields[] = {L"First Name", L"Surname",         L"Screen Name", L"Job title",
                                      L"Department", L"Location",        L"Email",       L"Fixed",
                                      L"Phone Work", L"Phone Mobile",    L"Phone Home",  L"Phone Others",
                                      L"Assistant",  L"Assistant phone", L"Note"};

// Template column i goes to the final field at that index.
const int templateTargets[] = {0, 1, 3, 4, 5, 6, 7, 9};

// The row's value of a final field decoded from UTF-8; null when absent.
QString field(CLHashMap<CLString>& row, const wchar_t* name)
{
    const CLString* value = row.Get(CLString(name));
    return value != nullptr ? value->ToQStringFromUtf8() : QString();
}

} // namespace

const CLString
    CSVImport::TEMPLATE_HEADER(L"First name,Surname,Job title,Department,Location,Email,Fixed,Mobile");

CSVImport::CSVImport(Communicator* communicator) : m_communicator(communicator)
{
    CLList<CLString> names;
    for (const wchar_t* name : finalFields)
        names.Add(new CLString(name));
    m_mapping.AddFinalFields(names);
    m_pauseEvent.Notify();
}

CSVImport::~CSVImport()
{
    if (m_started)
    {
        m_running = false;
        m_pauseEvent.Notify();
        Join();
    }
}

bool CSVImport::SetFile(const CLString& path)
{
    m_mapping.ClearOriginal();
    m_mapping.ClearMapping(true);
    m_path = path;
    if (!m_parser.SetFile(path))
        return false;
    m_mapping.AddOriginalFields(m_parser.GetHeaders());
    return true;
}

bool CSVImport::AutoMap()
{
    CLString header(m_parser.GetHeaderLine());
    CLList<CLString> names;
    UniversalCsvParser splitter;
    splitter.SplitLineBySeparators(header, names);
    CLList<CLString> expected;
    TEMPLATE_HEADER.Split(expected, L',');
    if (names.Count() != expected.Count())
        return false;
    auto name = names.begin();
    for (auto wanted = expected.begin(); wanted != expected.end(); ++wanted, ++name)
        if (QString::compare((*name)->ToQString(), (*wanted)->ToQString(), Qt::CaseInsensitive) != 0)
            return false;
    for (int original = 0; original < static_cast<int>(std::size(templateTargets)); ++original)
        m_mapping.Map(original, templateTargets[original], false, -1);
    return !m_mapping.IsEmptyMapping();
}

int CSVImport::SetMapping(const CSVMappingEngine& other)
{
    for (int final = 0; final < other.SizeFinal(); ++final)
    {
        const QList<int>* entry = other.GetFromMap(final);
        if (entry == nullptr)
            continue;
        for (int j = 0; j < entry->size(); ++j)
            m_mapping.Map(entry->at(j), final, j == 0, j);
    }
    return other.SizeFinal();
}

bool CSVImport::ContactsCount()
{
    return m_parser.CountContacts();
}

bool CSVImport::StartImport()
{
    m_running = true;
    m_pauseEvent.Notify();
    m_started = true;
    return Start();
}

bool CSVImport::PauseImport()
{
    return m_pauseEvent.Reset();
}

bool CSVImport::ResumeImport()
{
    return m_pauseEvent.Notify();
}

bool CSVImport::CancelImport()
{
    m_running = false;
    ResumeImport();
    return Join();
}

void CSVImport::ImportError(CSVErrorCode code)
{
    ImportProgressEvent event(GetInstanceId(), 0, 0);
    event.SetErrorCode(code);
    m_communicator->Events().SendEvent(event);
}

void CSVImport::RestartReadingFile()
{
    if (!m_parser.OpenFile())
        return;
    CLHashMap<CLString>* header = m_parser.GetNextContact();
    delete header;
}

// The run's total is the count of the last ContactsCount: a job started without one, or for a
// file without a data line, ends without an event, before the mapping is looked at. Each run
// counts its contacts from 0, so that the consumer sees its end when the count reaches the total.
void CSVImport::Run()
{
    SetName(CLString(L"ImportCSVContacts"));
    m_processedCount = 0;
    if (!m_parser.IsValidFile() || !m_running || m_parser.GetContactsCount() == 0)
    {
        m_running = false;
        return;
    }
    if (m_mapping.IsEmptyMapping())
    {
        m_running = false;
        ImportError(CSV_ERROR_NO_MAPPING);
        return;
    }
    m_totalCount = m_parser.GetContactsCount();
    CLList<CLHashMap<CLString>> rows;
    const bool parsed = m_parser.FullParse(rows, m_mapping);
    if (m_parser.IsMalformed())
    {
        m_running = false;
        ImportError(CSV_ERROR_MALFORMED_FILE);
        return;
    }
    if (!m_running)
        return;
    m_communicator->Events().SendEvent(ImportProgressEvent(GetInstanceId(), 0, m_totalCount));
    if (parsed)
        ProcessContacts(rows);
    m_running = false;
}

void CSVImport::ProcessContacts(CLList<CLHashMap<CLString>>& rows)
{
    for (CLHashMap<CLString>* row : rows)
    {
        if (!m_running)
            break;
        ProcessContact(*row);
        m_pauseEvent.Wait();
    }
    rows.Clear();
}

void CSVImport::ProcessContact(CLHashMap<CLString>& row)
{
    ++m_processedCount;
    CLContact contact;
    CLContactDetail name(CLContactName::DefinitionName);
    const QString first = field(row, L"First Name");
    const QString last = field(row, L"Surname");
    if (!first.isNull())
        name.setValue(CLContactName::FieldFirstName, first);
    if (!last.isNull())
        name.setValue(CLContactName::FieldLastName, last);
    contact.saveDetail(&name);

    // The screen name is the contact's own display name.
    const QString screenName = field(row, L"Screen Name");
    if (!screenName.isNull())
    {
        CLContactDetail display = contact.detail(QLatin1String());
        display.setValue(CLContactDisplayInfo::FieldDisplayName, screenName);
        contact.saveDetail(&display);
    }

    CLContactDetail organization(CLContactOrganization::DefinitionName);
    const struct
    {
        const wchar_t* name;
        CLContactDetailFieldId field;
    } organizationFields[] = {{L"Job title", CLContactOrganization::FieldTitle},
                              {L"Department", CLContactOrganization::FieldDepartment},
                              {L"Location", CLContactOrganization::FieldLocation},
                              {L"Assistant", CLContactOrganization::FieldAssistantName}};
    for (const auto& entry : organizationFields)
    {
        const QString value = field(row, entry.name);
        if (!value.isNull())
            organization.setValue(entry.field, value);
    }
    contact.saveDetail(&organization);

    const QString email = field(row, L"Email");
    if (!email.isNull())
    {
        CLContactDetail detail(CLContactEmail::DefinitionName);
        detail.setValue(CLContactEmail::FieldAddress, email);
        contact.saveDetail(&detail);
    }
    const QString note = field(row, L"Note");
    if (!note.isNull())
    {
        CLContactDetail detail(CLContactNote::DefinitionName);
        detail.setValue(CLContactNote::FieldNote, note);
        contact.saveDetail(&detail);
    }

    const struct
    {
        const wchar_t* name;
        CLContactPhoneNumber::Type type;
    } phoneFields[] = {{L"Fixed", CLContactPhoneNumber::TYPE_FIXED},
                       {L"Phone Work", CLContactPhoneNumber::TYPE_FIXED},
                       {L"Phone Mobile", CLContactPhoneNumber::TYPE_MOBILE},
                       {L"Phone Home", CLContactPhoneNumber::TYPE_FIXED},
                       {L"Phone Others", CLContactPhoneNumber::TYPE_OTHER},
                       {L"Assistant phone", CLContactPhoneNumber::TYPE_ASSISTANT}};
    for (const auto& entry : phoneFields)
    {
        const QString number = field(row, entry.name);
        if (number.isNull())
            continue;
        CLContactPhoneNumber phone;
        phone.setType(entry.type, QString());
        phone.setValue(CLContactPhoneNumber::FieldShortFlag, false);
        phone.setValue(CLContactPhoneNumber::FieldNumber, number);
        contact.saveDetail(&phone);
        if (entry.type == CLContactPhoneNumber::TYPE_MOBILE)
            contact.setPreferredDetail(phone, QStringLiteral("voiceCall"));
    }
    if (CLContactPhoneNumber::preferredVoiceNumber(contact).isEmpty())
    {
        const QList<CLContactPhoneNumber> phones = contact.details<CLContactPhoneNumber>();
        if (!phones.isEmpty())
            contact.setPreferredDetail(phones.first(), QStringLiteral("voiceCall"));
    }

    ImportProgressEvent event(GetInstanceId(), m_processedCount, m_totalCount);
    event.SetContact(contact);
    m_communicator->Events().SendEvent(event);
}
