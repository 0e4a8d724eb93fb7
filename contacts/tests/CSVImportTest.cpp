#include "CSVImport.h"
#include "ContactTestSupport.h"
#include "LocalContactsBackend.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

namespace
{

CLString fixture(const char* name)
{
    return CLString((std::string(BREVON_TEST_DATA_DIR) + "/" + name).c_str(),
                    CLFixedString::CONVERSION_LATIN1);
}

// (count, total, error code, has a contact) of an import event.
using Progress = std::tuple<int, int, int, bool>;

class CSVImportTest : public ::testing::Test
{
protected:
    CSVImportTest() : recorder(store.Core().Events()) {}

    std::vector<ImportProgressEvent> Events()
    {
        std::vector<ImportProgressEvent> events;
        for (const CommunicatorEvent& event : recorder.Of(ImportProgressEvent::EventType))
            events.emplace_back(event);
        return events;
    }
    std::vector<Progress> Progresses()
    {
        std::vector<Progress> result;
        for (const ImportProgressEvent& event : Events())
            result.emplace_back(event.GetCount(), event.GetTotal(), event.GetErrorCode(),
                                event.GetData(3) != nullptr);
        return result;
    }
    QList<CLContact> Contacts()
    {
        QList<CLContact> contacts;
        for (const ImportProgressEvent& event : Events())
            if (event.GetData(3) != nullptr)
                contacts.append(event.GetContact());
        return contacts;
    }

    ContactStoreEnvironment store;
    ContactEventRecorder recorder;
};

TEST_F(CSVImportTest, TheTemplateWithAByteOrderMarkIsMappedAndImported)
{
    CSVImport job(&store.Core());
    ASSERT_TRUE(job.SetFile(fixture("template_bom.csv")));
    ASSERT_TRUE(job.AutoMap());
    const int expected[][2] = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {9, 7}};
    for (const auto& pair : expected)
        EXPECT_EQ(*job.GetMapping().GetFromMap(pair[0]), QList<int>{pair[1]});
    ASSERT_TRUE(job.ContactsCount());
    EXPECT_EQ(job.GetContactsCount(), 3);
    ASSERT_TRUE(job.StartImport());
    job.Join();
    EXPECT_EQ(Progresses(), (std::vector<Progress>{
                                {0, 3, -1, false}, {1, 3, -1, true}, {2, 3, -1, true}, {3, 3, -1, true}}));
    const QList<CLContact> contacts = Contacts();
    ASSERT_EQ(contacts.size(), 3);
    EXPECT_EQ(contacts[0].detailFieldValue(CLContactName::FieldFirstName), QStringLiteral("Zo\u00eb"));
    EXPECT_EQ(contacts[1].detailFieldValue(CLContactName::FieldLastName), QStringLiteral("Smith, Jr"));
    EXPECT_EQ(contacts[1].detailFieldValue(CLContactOrganization::FieldLocation), QStringLiteral("York"));
    EXPECT_EQ(
        CLContactPhoneNumber::preferredVoiceNumber(contacts[2]).value(CLContactPhoneNumber::FieldNumber),
        QStringLiteral("07700 900003"));
    EXPECT_FALSE(contacts[2].isEmpty());

    // A second run counts from 0 again.
    ASSERT_TRUE(job.StartImport());
    job.Join();
    EXPECT_EQ(std::get<0>(Progresses().back()), 3);
    EXPECT_EQ(Progresses().size(), 8u);
}

TEST_F(CSVImportTest, OneExtraColumnMapsNothingAndNoMappingIsAnError)
{
    CSVImport job(&store.Core());
    ASSERT_TRUE(job.SetFile(fixture("template_extra.csv")));
    EXPECT_FALSE(job.AutoMap());
    EXPECT_TRUE(job.GetMapping().IsEmptyMapping());
    ASSERT_TRUE(job.ContactsCount());
    ASSERT_TRUE(job.StartImport());
    job.Join();
    EXPECT_EQ(Progresses(), (std::vector<Progress>{{0, 0, 1, false}}));
    CSVImport next(&store.Core());
    EXPECT_EQ(next.GetInstanceId(), job.GetInstanceId() + 1);
}

TEST_F(CSVImportTest, AMalformedFileGivesOneErrorAndNoContact)
{
    CSVImport job(&store.Core());
    ASSERT_TRUE(job.SetFile(fixture("unterminated.csv")));
    job.GetMapping().Map(0, 0, false, -1);
    EXPECT_FALSE(job.ContactsCount());
    ASSERT_TRUE(job.StartImport());
    job.Join();
    EXPECT_EQ(Progresses(), (std::vector<Progress>{{0, 0, 2, false}}));
}

// The total comes from the count: a run without one, or of a file without a data line, ends
// without any event, also when nothing is mapped; a count then lets the same job import.
TEST_F(CSVImportTest, ARunWithoutACountOrWithoutDataLinesEndsWithoutAnEvent)
{
    CSVImport job(&store.Core());
    ASSERT_TRUE(job.SetFile(fixture("semicolon.csv")));
    ASSERT_TRUE(job.StartImport());
    job.Join();
    ASSERT_TRUE(job.GetMapping().Map(CLString(L"first name"), 0, true, -1));
    ASSERT_TRUE(job.StartImport());
    job.Join();
    EXPECT_TRUE(Progresses().empty());
    ASSERT_TRUE(job.ContactsCount());
    ASSERT_TRUE(job.StartImport());
    job.Join();
    EXPECT_EQ(Progresses(), (std::vector<Progress>{{0, 2, -1, false}, {1, 2, -1, true}, {2, 2, -1, true}}));

    const std::string headerOnly = std::string(std::getenv("HOME")) + "/header-only.csv";
    std::ofstream(headerOnly) << "First name,Surname\n";
    CSVImport empty(&store.Core());
    ASSERT_TRUE(empty.SetFile(CLString(headerOnly.c_str(), CLFixedString::CONVERSION_LATIN1)));
    EXPECT_FALSE(empty.ContactsCount());
    ASSERT_TRUE(empty.StartImport());
    empty.Join();
    EXPECT_EQ(Progresses().size(), 3u);
}

TEST_F(CSVImportTest, APauseHoldsContactsBackAndCancelWaitsForTheWorker)
{
    CSVImport job(&store.Core());
    ASSERT_TRUE(job.SetFile(fixture("template_bom.csv")));
    ASSERT_TRUE(job.AutoMap());
    ASSERT_TRUE(job.ContactsCount());
    ASSERT_TRUE(job.StartImport());
    ASSERT_TRUE(job.PauseImport());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The worker finishes at most the contact it was making.
    const size_t held = Contacts().size();
    EXPECT_LE(held, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Contacts().size(), held);
    EXPECT_TRUE(job.CancelImport());
    EXPECT_EQ(Contacts().size(), held);

    CSVImport resumed(&store.Core());
    ASSERT_TRUE(resumed.SetFile(fixture("template_bom.csv")));
    ASSERT_TRUE(resumed.AutoMap());
    ASSERT_TRUE(resumed.ContactsCount());
    ASSERT_TRUE(resumed.StartImport());
    ASSERT_TRUE(resumed.PauseImport());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(resumed.ResumeImport());
    resumed.Join();
    EXPECT_EQ(Contacts().size(), held + 3);
}

TEST_F(CSVImportTest, ImportedContactsAreStoredInOneBatchAndFoundAgain)
{
    CSVImport job(&store.Core());
    ASSERT_TRUE(job.SetFile(fixture("screen.csv")));
    CSVMappingEngine& mapping = job.GetMapping();
    ASSERT_TRUE(mapping.Map(CLString(L"First"), 0, true, -1));
    ASSERT_TRUE(mapping.Map(CLString(L"Last"), 1, true, -1));
    ASSERT_TRUE(mapping.Map(CLString(L"Screen"), 2, true, -1));
    ASSERT_TRUE(mapping.Map(CLString(L"Fixed"), 7, true, -1));
    ASSERT_TRUE(mapping.Map(CLString(L"Mobile"), 9, true, -1));
    ASSERT_TRUE(job.ContactsCount());
    ASSERT_TRUE(job.StartImport());
    job.Join();
    QList<CLContact> contacts = Contacts();
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].displayName(), QStringLiteral("Zed"));
    EXPECT_EQ(contacts[0].details(CLContactDisplayInfo::DefinitionName).size(), 1);

    LocalContactsBackend backend(&store.Core());
    ASSERT_TRUE(backend.saveContacts(contacts, nullptr));
    SqliteFile db(store.UserPath());
    EXPECT_EQ(db.Texts("SELECT type || ':' || preferred_ctxs FROM ContactPhones ORDER BY type"),
              (std::vector<std::string>{"1:", "2:voiceCall"}));
    EXPECT_EQ(db.Texts("SELECT assigned_displayname FROM Contacts"), std::vector<std::string>{"Zed"});
    EXPECT_EQ(db.Texts("SELECT hex(first_name) FROM Contacts"), std::vector<std::string>{"5A6FC3AB"});

    ContactFilter filter;
    filter.setSearchString(QStringLiteral("Zo\u00eb"));
    QList<CLContact> found;
    ASSERT_EQ(backend.listContacts(found, filter), CLStatusCode());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].displayName(), QStringLiteral("Zed"));
    EXPECT_EQ(found[0].id(), contacts[0].id());
}

} // namespace
