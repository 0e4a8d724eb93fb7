/*
 * Runs LocalContactsBackend against a real SQLite store that ContactStoreEnvironment provides for
 * each test. Contacts are built in memory and saved through the backend. The outcome is then
 * checked from several sides: the returned status codes, the rows read with raw SQL, the events
 * caught by the recorder, and the contacts read back through getContact or listContacts. Several
 * tests depend on a fresh database in which row ids start at 1, and on the backend writing new ids
 * into the caller's own contact objects.
 */
#include "LocalContactsBackend.h"
#include "ContactAsyncRequest.h"
#include "ContactTestSupport.h"

#include <QRegularExpression>
#include <thread>

namespace
{

// Builds a contact in memory with no id, so saving it inserts a new row. Each number becomes its
// own fixed-line phone detail; with an empty list the contact has no phones and no ContactPhones
// row is written for it.
CLContact person(const QString& first, const QString& last, const QStringList& numbers = {})
{
    CLContact contact;
    CLContactDetail name(CLContactName::DefinitionName);
    name.setValue(CLContactName::FieldFirstName, first);
    name.setValue(CLContactName::FieldLastName, last);
    contact.saveDetail(&name);
    for (const QString& number : numbers)
    {
        CLContactPhoneNumber phone;
        phone.setType(CLContactPhoneNumber::TYPE_FIXED, QString());
        phone.setValue(CLContactPhoneNumber::FieldNumber, number);
        contact.saveDetail(&phone);
    }
    return contact;
}

// The manager URI matters as much as the number: ids with the same number under "ts:ldap:corp" are
// refused in the tests below.
CLContactId localId(quint64 id)
{
    CLContactId contactId;
    contactId.setLocalId(id);
    contactId.setManagerUri(QStringLiteral("contacts:local"));
    return contactId;
}

class LocalContactsBackendTest : public ::testing::Test
{
protected:
    LocalContactsBackendTest() : backend(&store.Core()), recorder(store.Core().Events()) {}

    // Constructs a new SqliteFile on the store's path at each call, so a check looks at what
    // reached the database and not at state held by the backend.
    SqliteFile Database() { return SqliteFile(store.UserPath()); }
    // Searches through the backend and returns the last names sorted, so the comparisons don't
    // depend on the order in which rows are listed.
    QStringList LastNames(const QString& text, ContactFilter::Scope scope = ContactFilter::SCOPE_TEXT)
    {
        ContactFilter filter;
        filter.setSearchString(text);
        filter.setSearchScope(scope);
        QList<CLContact> found;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be
        // used in a function that returns a list.
        EXPECT_EQ(backend.listContacts(found, filter), CLStatusCode());
        QStringList names;
        for (const CLContact& contact : found)
            names.append(contact.detailFieldValue(CLContactName::FieldLastName));
        names.sort();
        return names;
    }

    // Must stay the first member: members are initialised in declaration order, and both the
    // backend and the recorder are built from store.Core(). Destruction runs in reverse, so the
    // store outlives them both.
    ContactStoreEnvironment store;
    LocalContactsBackend backend;
    ContactEventRecorder recorder;
};

TEST_F(LocalContactsBackendTest, ABatchGetsConsecutiveIdsOneBulkIdProgressAndOneEvent)
{
    // One contact carries an id from elsewhere: it is stored as a new row all the same.
    QList<CLContact> contacts{person("Ada", "One"), person("Bob", "Two"), person("Cy", "Three")};
    contacts[1].setId(localId(77));
    SaveContactsHelper helper(contacts);
    std::vector<int> progress;
    QObject::connect(&helper, &SaveContactsHelper::importProgressChanged,
                     [&](int value) { progress.push_back(value); });
    ASSERT_EQ(backend.saveContacts(helper), CLStatusCode());
    // Three contacts give two progress reports, 1 and then 3; there is none for the second
    // contact.
    EXPECT_EQ(progress, (std::vector<int>{1, 3}));
    // The bulk id is a UUID in braces with lower-case hex digits: 32 digits and 4 hyphens make the
    // 36 characters.
    EXPECT_TRUE(QRegularExpression("^\\{[0-9a-f-]{36}\\}$").match(helper.bulkId).hasMatch());

    SqliteFile db = Database();
    EXPECT_EQ(db.Texts("SELECT id FROM Contacts ORDER BY id"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(db.Texts("SELECT DISTINCT bulk_id FROM Contacts"),
              std::vector<std::string>{helper.bulkId.toStdString()});
    const auto added = recorder.Of(ContactsAddedEvent::EventType);
    ASSERT_EQ(added.size(), 1u);
    // The event lists the ids in batch order. Bob's earlier id 77 appears neither here nor in the
    // table; he gets 2.
    EXPECT_EQ(ContactsAddedEvent(added[0]).contactIds(),
              (QList<CLContactId>{localId(1), localId(2), localId(3)}));
    EXPECT_EQ(ContactsAddedEvent(added[0]).bulkId(), helper.bulkId);
    // The helper works on the caller's list, so after the save these same objects carry their new
    // ids and a UUID.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(contacts[i].id(), localId(i + 1));
        EXPECT_TRUE(contacts[i].detail(CLContactUuid::DefinitionName).hasValue(CLContactUuid::FieldUuid));
    }

    // An empty batch returns false, adds no status and sends no event: the count stays at the one
    // event of the first batch.
    QList<CLContact> none;
    QList<CLStatusCode> statuses;
    EXPECT_FALSE(backend.saveContacts(none, &statuses));
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(recorder.Count(), 1u);
}

TEST_F(LocalContactsBackendTest, RemovingABatchSparesContactsEditedSince)
{
    QList<CLContact> contacts{person("Ada", "One"), person("Bob", "Two")};
    SaveContactsHelper helper(contacts);
    ASSERT_EQ(backend.saveContacts(helper), CLStatusCode());
    // The copy is taken after the batch save, so it already has its row id and saving it updates
    // Bob's row instead of inserting a third one.
    CLContact edited = contacts[1];
    CLContactDetail note(CLContactNote::DefinitionName);
    note.setValue(CLContactNote::FieldNote, QStringLiteral("called back"));
    edited.saveDetail(&note);
    ASSERT_EQ(backend.saveContact(edited), CLStatusCode());

    // The two failures are distinct: an empty bulk id is an invalid argument, while a well-formed
    // id that matches no batch is not found.
    EXPECT_EQ(backend.removeContacts(QString()).code(), zel::SC_INVALID_ARGUMENT);
    EXPECT_EQ(backend.removeContacts(QStringLiteral("{00000000-0000-0000-0000-000000000001}")).code(),
              zel::SC_NOT_FOUND);
    EXPECT_EQ(backend.removeContacts(helper.bulkId), CLStatusCode());
    EXPECT_EQ(Database().Texts("SELECT last_name FROM Contacts"), std::vector<std::string>{"Two"});
    const auto deleted = recorder.Of(ContactsDeletedEvent::EventType);
    ASSERT_EQ(deleted.size(), 1u);
    // The event names Ada alone. Bob belonged to the batch but was kept, so he must not be
    // reported as deleted.
    EXPECT_EQ(ContactsDeletedEvent(deleted[0]).contactIds(), QList<CLContactId>{contacts[0].id()});
}

// Fills a contact with one detail of many kinds, saves it, and compares first the raw columns and
// then the contact read back.
TEST_F(LocalContactsBackendTest, EveryStoredFieldReadsBack)
{
    CLContact contact = person(QStringLiteral("Zo\u00eb"), QStringLiteral("O'Brien"));
    CLContactDetail display = contact.detail(QLatin1String());
    display.setValue(CLContactDisplayInfo::FieldDisplayName, QStringLiteral("Zo\u00eb O."));
    contact.saveDetail(&display);
    CLContactDetail organization(CLContactOrganization::DefinitionName);
    // The organization name is set on purpose although it isn't kept: the read-back below expects
    // the field to be absent, while title and assistant name survive.
    organization.setValue(CLContactOrganization::FieldName, QStringLiteral("not stored"));
    organization.setValue(CLContactOrganization::FieldTitle, QStringLiteral("Chief"));
    organization.setValue(CLContactOrganization::FieldDepartment, QStringLiteral("Sales"));
    organization.setValue(CLContactOrganization::FieldLocation, QStringLiteral("Leeds"));
    organization.setValue(CLContactOrganization::FieldAssistantName, QStringLiteral("Max"));
    contact.saveDetail(&organization);
    CLContactDetail rating(CLContactRating::DefinitionName);
    rating.setValue(CLContactRating::FieldRating, 4);
    contact.saveDetail(&rating);
    CLContactDetail favorite(CLContactFavorite::DefinitionName);
    favorite.setValue(CLContactFavorite::FieldFavorite, true);
    contact.saveDetail(&favorite);
    CLContactDetail note(CLContactNote::DefinitionName);
    note.setValue(CLContactNote::FieldNote, QStringLiteral("a note"));
    contact.saveDetail(&note);
    CLContactDetail avatar(CLContactAvatar::DefinitionName);
    // The length has to be given because the data contains a zero byte: without it QByteArray
    // would stop after the first 4 of the 9 bytes, and the test would no longer cover binary data.
    avatar.setValue(CLContactAvatar::FieldImageData, QByteArray("\x89PNG\0data", 9));
    avatar.setValue(CLContactAvatar::FieldUrl, QStringLiteral("http://127.0.0.1/a.png"));
    contact.saveDetail(&avatar);
    CLContactPhoneNumber mobile;
    mobile.setType(CLContactPhoneNumber::TYPE_MOBILE, QString());
    mobile.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("+447700900123"));
    mobile.setValue(CLContactPhoneNumber::FieldShortFlag, true);
    contact.saveDetail(&mobile);
    // The contexts are set in reverse alphabetical order, yet the column is expected to hold
    // "voiceCall,voiceExtension", so the stored text doesn't depend on the order of these calls.
    contact.setPreferredDetail(mobile, QStringLiteral("voiceExtension"));
    contact.setPreferredDetail(mobile, QStringLiteral("voiceCall"));
    CLContactDetail email(CLContactEmail::DefinitionName);
    email.setValue(CLContactEmail::FieldAddress, QStringLiteral("zo\u00eb@example.org"));
    contact.saveDetail(&email);

    ASSERT_EQ(backend.saveContact(contact), CLStatusCode());
    SqliteFile db = Database();
    // Comparing the hex shows the stored encoding itself: 5A is Z, 6F is o, and C3AB is the
    // two-byte UTF-8 form of the last letter.
    EXPECT_EQ(db.Texts("SELECT hex(first_name) FROM Contacts"), std::vector<std::string>{"5A6FC3AB"});
    EXPECT_EQ(db.Texts("SELECT preferred_ctxs FROM ContactPhones"),
              std::vector<std::string>{"voiceCall,voiceExtension"});
    EXPECT_EQ(db.Texts("SELECT assigned_displayname FROM Contacts"),
              std::vector<std::string>{"Zo\xc3\xab O."});

    CLStatusCode status;
    // The contact's id is valid here because saveContact wrote it into the object passed in.
    const CLContact read = backend.getContact(contact.id(), &status);
    ASSERT_EQ(status, CLStatusCode());
    EXPECT_EQ(read.id(), contact.id());
    EXPECT_EQ(read.displayName(), QStringLiteral("Zo\u00eb O."));
    EXPECT_EQ(read.detailFieldValue(CLContactUuid::FieldUuid),
              contact.detailFieldValue(CLContactUuid::FieldUuid));
    EXPECT_EQ(read.detailFieldValue(CLContactName::FieldFirstName), QStringLiteral("Zo\u00eb"));
    EXPECT_EQ(read.detailFieldValue(CLContactName::FieldLastName), QStringLiteral("O'Brien"));
    EXPECT_FALSE(
        read.detail(CLContactOrganization::DefinitionName).hasValue(CLContactOrganization::FieldName));
    EXPECT_EQ(read.detailFieldValue(CLContactOrganization::FieldTitle), QStringLiteral("Chief"));
    EXPECT_EQ(read.detailFieldValue(CLContactOrganization::FieldAssistantName), QStringLiteral("Max"));
    EXPECT_EQ(read.detailFieldVariantValue(CLContactRating::FieldRating).toInt(), 4);
    EXPECT_TRUE(read.detailFieldVariantValue(CLContactFavorite::FieldFavorite).toBool());
    EXPECT_EQ(read.detailFieldValue(CLContactNote::FieldNote), QStringLiteral("a note"));
    EXPECT_EQ(read.detailFieldVariantValue(CLContactAvatar::FieldImageData).toByteArray(),
              QByteArray("\x89PNG\0data", 9));
    EXPECT_EQ(read.detailFieldValue(CLContactAvatar::FieldUrl), QStringLiteral("http://127.0.0.1/a.png"));
    EXPECT_EQ(read.detailFieldValue(CLContactEmail::FieldAddress), QStringLiteral("zo\u00eb@example.org"));
    const CLContactPhoneNumber phone = CLContactPhoneNumber::preferredVoiceNumber(read);
    EXPECT_EQ(phone.value(CLContactPhoneNumber::FieldNumber), QStringLiteral("+447700900123"));
    // The stored number of TYPE_MOBILE. Rows hold this value, so renumbering the type would change
    // the meaning of existing databases.
    EXPECT_EQ(phone.type(), 2);
    EXPECT_TRUE(phone.variantValue(CLContactPhoneNumber::FieldShortFlag).toBool());
    // Equal keys show that both preferences lead to the same phone detail and not to two copies of
    // it.
    EXPECT_EQ(CLContactPhoneNumber::preferredVoiceExtension(read).key(), phone.key());

    QList<CLContact> all;
    ASSERT_EQ(backend.listContacts(all), CLStatusCode());
    ASSERT_EQ(all.size(), 1);
    // Reading a single contact and listing all of them must build equal objects, so a field added
    // to one path has to be added to the other.
    EXPECT_EQ(all[0], read);
}

// Changes rows behind the backend's back to show how it reads texts that its own save wouldn't
// have produced.
TEST_F(LocalContactsBackendTest, StoredTextsReadBackAsStored)
{
    CLContact contact = person("Ada", "One", {"100"});
    ASSERT_EQ(backend.saveContact(contact), CLStatusCode());
    SqliteFile db = Database();
    // Split at the commas this is an empty piece, "voiceCall" and another empty piece; just the
    // middle one may become a preferred context.
    ASSERT_TRUE(db.Exec("UPDATE ContactPhones SET preferred_ctxs = ',voiceCall,'"));
    // A text that isn't a UUID is handed back unchanged, neither dropped nor replaced by a new
    // one.
    ASSERT_TRUE(db.Exec("UPDATE Contacts SET assigned_uid = 'not-a-uuid'"));
    const CLContact read = backend.getContact(contact.id(), nullptr);
    EXPECT_EQ(read.preferredDetails().keys(), QStringList{"voiceCall"});
    EXPECT_EQ(read.detailFieldValue(CLContactUuid::FieldUuid), QStringLiteral("not-a-uuid"));
    // Adds a second phone row with an empty number to contact 1, the first row of the fresh
    // database. Reading skips it, so the contact still has one phone.
    ASSERT_TRUE(
        db.Exec("INSERT INTO ContactPhones (contact_id, phone_number, type, is_short) VALUES (1, '', 1, 0)"));
    EXPECT_EQ(backend.getContact(contact.id(), nullptr).details<CLContactPhoneNumber>().size(), 1);
}

TEST_F(LocalContactsBackendTest, AFailedBatchStoresNothingAndLeavesTheContacts)
{
    // The trigger is stored in the database file, so it also applies to the backend's connection.
    // It makes each insert into ContactPhones fail, while inserts into Contacts still work.
    ASSERT_TRUE(Database().Exec("CREATE TRIGGER refuse BEFORE INSERT ON ContactPhones BEGIN "
                                "SELECT RAISE(ABORT, 'refused'); END;"));
    // Only Ada has a number and hits the trigger. Bob could be stored on his own, which is what
    // shows that the batch succeeds or fails as a whole.
    QList<CLContact> contacts{person("Ada", "One", {"100"}), person("Bob", "Two")};
    const QList<CLContact> before = contacts;
    QList<CLStatusCode> statuses;
    EXPECT_FALSE(backend.saveContacts(contacts, &statuses));
    // Both contacts get the failure status, including Bob, whose own data caused no error.
    EXPECT_EQ(statuses, (QList<CLStatusCode>{zel::makeCLStatusCode(zel::SC_UNKNOWN),
                                             zel::makeCLStatusCode(zel::SC_UNKNOWN)}));
    // Ids and UUIDs may reach the caller's objects only if the batch is stored. A contact left
    // with an id from a failed save would be treated as an update on the next try.
    EXPECT_EQ(contacts, before);
    EXPECT_FALSE(contacts[0].id().isValid());
    EXPECT_FALSE(contacts[0].detail(CLContactUuid::DefinitionName).hasValue(CLContactUuid::FieldUuid));
    EXPECT_EQ(Database().Number("SELECT COUNT(*) FROM Contacts"), 0);
    EXPECT_EQ(recorder.Count(), 0u);
    // Saving a single contact follows the same rule: on failure the object stays without an id.
    CLContact single = person("Cy", "Three", {"200"});
    EXPECT_EQ(backend.saveContact(single).code(), zel::SC_UNKNOWN);
    EXPECT_FALSE(single.id().isValid());
}

TEST_F(LocalContactsBackendTest, UpdatesAndFavouritesNeedAStoredContact)
{
    CLContact ghost = person("No", "Body", {"300"});
    // A local id makes the save an update. As there is no row 42, it must fail and not insert the
    // contact under that id.
    ghost.setId(localId(42));
    EXPECT_EQ(backend.saveContact(ghost).code(), zel::SC_NOT_FOUND);
    // The failed update must not leave the ghost's number behind as a phone row without a contact.
    EXPECT_EQ(Database().Number("SELECT COUNT(*) FROM ContactPhones"), 0);
    EXPECT_EQ(backend.setFavoriteContact(localId(42), true).code(), zel::SC_NOT_FOUND);
    CLContactId remote;
    remote.setLocalId(1);
    remote.setManagerUri(QStringLiteral("ts:ldap:corp"));
    // An id of another manager is reported differently by operation: SC_BUG when setting a
    // favourite, SC_INVALID_ARGUMENT when reading with getContact below.
    EXPECT_EQ(backend.setFavoriteContact(remote, true).code(), zel::SC_BUG);
    EXPECT_EQ(recorder.Count(), 0u);

    CLContact real = person("Ada", "One");
    ASSERT_EQ(backend.saveContact(real), CLStatusCode());
    EXPECT_EQ(backend.setFavoriteContact(real.id(), true), CLStatusCode());
    EXPECT_EQ(Database().Number("SELECT is_favorite FROM Contacts"), 1);
    // Marking the favourite sends one update event; the insert before it doesn't count as an
    // update.
    EXPECT_EQ(recorder.Of(ContactsUpdatedEvent::EventType).size(), 1u);
    CLStatusCode status;
    EXPECT_EQ(backend.countFavorites(&status), 0);
    EXPECT_EQ(status.code(), zel::SC_NOT_IMPLEMENTED);
    backend.getContact(remote, &status);
    EXPECT_EQ(status.code(), zel::SC_INVALID_ARGUMENT);
    backend.getContact(localId(42), &status);
    EXPECT_EQ(status.code(), zel::SC_NOT_FOUND);
}

TEST_F(LocalContactsBackendTest, DeletionReportsOnlyWhatWasDeleted)
{
    QList<CLContact> contacts{person("Ada", "One", {"100"}), person("Bob", "Two")};
    ASSERT_TRUE(backend.saveContacts(contacts, nullptr));
    CLContactId remote;
    remote.setLocalId(1);
    remote.setManagerUri(QStringLiteral("ts:ldap:corp"));
    // One id that exists, one of another manager and one local id without a row. The second has
    // local number 1, so it would match Ada's row if the manager were ignored.
    const QList<CLContactId> ids{contacts[0].id(), remote, localId(99)};
    QList<CLStatusCode> statuses;
    // Unlike a batch save, a batch removal may succeed in part: it returns false because two ids
    // fail, yet Ada is deleted. The statuses follow the order of the ids.
    EXPECT_FALSE(backend.removeContacts(ids, &statuses));
    EXPECT_EQ(statuses, (QList<CLStatusCode>{CLStatusCode(), zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT),
                                             zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT)}));
    const auto deleted = recorder.Of(ContactsDeletedEvent::EventType);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(ContactsDeletedEvent(deleted[0]).contactIds(), QList<CLContactId>{contacts[0].id()});
    // Ada's phone row goes together with her contact row.
    EXPECT_EQ(Database().Number("SELECT COUNT(*) FROM ContactPhones"), 0);
    EXPECT_EQ(backend.removeContact(contacts[1].id()), CLStatusCode());
    // Removing the same contact again is an invalid argument and not SC_NOT_FOUND, and it sends no
    // event, so the total stays at 2.
    EXPECT_EQ(backend.removeContact(contacts[1].id()).code(), zel::SC_INVALID_ARGUMENT);
    EXPECT_EQ(recorder.Of(ContactsDeletedEvent::EventType).size(), 2u);
}

TEST_F(LocalContactsBackendTest, SearchTakesTheTextLiterally)
{
    // The first six contacts form pairs in which the second name would also be found if %, _ or
    // the backslash acted as a pattern character: as a LIKE pattern "a_c" matches both "a_c" and
    // "abc".
    QList<CLContact> contacts{person("Rate", "50%"),
                              person("Rate", "500"),
                              person("Pat", "a_c"),
                              person("Pat", "abc"),
                              person("Back", "a\\b"),
                              person("Back", "ab"),
                              person("Sean", "O'Brien"),
                              person("Uk", "Trunk", {"01234567890"}),
                              person("Short", "Dash", {"12-34"}),
                              person("Short", "Plain", {"1234"})};
    ASSERT_TRUE(backend.saveContacts(contacts, nullptr));
    EXPECT_EQ(LastNames("50%"), QStringList{"50%"});
    EXPECT_EQ(LastNames("a_c"), QStringList{"a_c"});
    EXPECT_EQ(LastNames("a\\b"), QStringList{"a\\b"});
    // Covers two things at once: the apostrophe must not end an SQL string, and letter case is
    // ignored.
    EXPECT_EQ(LastNames("o'brien"), QStringList{"O'Brien"});
    // The stored number is 01234567890. Both forms share 1234567890, with 44 in place of the
    // leading 0, so the international form finds the national one.
    EXPECT_EQ(LastNames("441234567890", ContactFilter::SCOPE_PHONE_NUMBER), QStringList{"Trunk"});
    // The hyphen counts in a phone search: "12-34" doesn't find the contact stored with "1234".
    EXPECT_EQ(LastNames("12-34", ContactFilter::SCOPE_PHONE_NUMBER), QStringList{"Dash"});
    // A search text of blanks alone is no restriction, so all 10 contacts are listed.
    EXPECT_EQ(LastNames("  ").size(), contacts.size());
    EXPECT_EQ(LastNames("nobody"), QStringList());
}

// Two writers and a searcher share one backend. Each contact has the same text as name and phone
// number, so a phone attached to the wrong contact shows up as a mismatch.
TEST_F(LocalContactsBackendTest, PhonesStayWithTheirContactsUnderConcurrentBatchesAndSearches)
{
    std::atomic<bool> failed{false};
    auto writer = [&](const QString& prefix)
    {
        for (int batch = 0; batch < 20; ++batch)
        {
            QList<CLContact> contacts;
            for (int i = 0; i < 5; ++i)
            {
                // Prefix a, batch 3 and i 4 give "a3x4". The names are unique across both writers,
                // and each contains the "x" that the searcher looks for.
                const QString name = QStringLiteral("%1%2x%3").arg(prefix).arg(batch).arg(i);
                contacts.append(person(name, name, {name}));
            }
            if (!backend.saveContacts(contacts, nullptr))
                failed = true;
        }
    };
    // Declared before the threads because the searcher reads it by reference while it runs.
    std::atomic<bool> done{false};
    std::thread first(writer, QStringLiteral("a"));
    std::thread second(writer, QStringLiteral("b"));
    std::thread searcher(
        [&]()
        {
            while (!done)
            {
                ContactFilter filter;
                filter.setSearchString(QStringLiteral("x"));
                QList<CLContact> found;
                if (backend.listContacts(found, filter) != CLStatusCode())
                    failed = true;
                for (const CLContact& contact : found)
                    for (const CLContactPhoneNumber& phone : contact.details<CLContactPhoneNumber>())
                        if (phone.value(CLContactPhoneNumber::FieldNumber) !=
                            contact.detailFieldValue(CLContactName::FieldFirstName))
                            failed = true;
            }
        });
    // The writers are joined before done is set, so the searcher keeps running for as long as they
    // write. Nothing may leave the test before the three joins: destroying a thread that is still
    // joinable ends the process.
    first.join();
    second.join();
    done = true;
    searcher.join();
    EXPECT_FALSE(failed);
    QList<CLContact> all;
    ASSERT_EQ(backend.listContacts(all), CLStatusCode());
    // 2 writers with 20 batches of 5 contacts each make 200; fewer would mean that a batch was
    // lost.
    ASSERT_EQ(all.size(), 200);
    for (const CLContact& contact : all)
    {
        ASSERT_EQ(contact.details<CLContactPhoneNumber>().size(), 1);
        EXPECT_EQ(contact.details<CLContactPhoneNumber>()[0].value(CLContactPhoneNumber::FieldNumber),
                  contact.detailFieldValue(CLContactName::FieldFirstName));
    }
}

} // namespace
