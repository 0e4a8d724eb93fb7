#include "HistoryEntry.h"
#include "CLDateTime.h"
#include "HistoryEvents.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

namespace
{

TEST(HistoryEntryTest, TheConstructorTakesTheNumberFirst)
{
    const long long before = CLDateTime::CurrentTimeMilliseconds();
    HistoryEntry entry(CLString(QStringLiteral("+4412")), CLString(QStringLiteral("Ann")), 2, false);
    EXPECT_TRUE(entry.GetFromNumber() == L"+4412");
    EXPECT_TRUE(entry.GetFromName() == L"Ann");
    EXPECT_EQ(entry.GetType(), 2);
    EXPECT_FALSE(entry.IsIncoming());
    EXPECT_FALSE(entry.IsRead());
    EXPECT_TRUE(entry.IsVisible());
    EXPECT_GE(entry.GetTime().GetTimeMilliseconds(), before);
    EXPECT_EQ(HistoryEntry().GetTime().GetTimeMilliseconds(), 0);
}

TEST(HistoryEntryTest, AnEntryWithoutSmsPartAnswersTheSharedDefault)
{
    HistoryEntry call(CLString(QStringLiteral("1")), CLString(), 1, true);
    const HistoryEntry::SmsMessage* part = call.GetSmsMessage();
    EXPECT_TRUE(part->GetText().IsEmpty());
    EXPECT_EQ(part->GetReference(), 0u);
    EXPECT_EQ(part->GetDeliveryTime().GetTimeMilliseconds(), 0);
    EXPECT_EQ(HistoryEntry().GetSmsMessage(), part);

    auto* own = new HistoryEntry::SmsMessage;
    call.SetSmsMessage(own);
    call.SetSmsMessage(own);
    EXPECT_EQ(call.GetSmsMessage(), own);
    call.SetSmsMessage(nullptr);
    EXPECT_EQ(call.GetSmsMessage(), part);
}

TEST(HistoryEntryTest, CopiesOwnTheirDestinationsAndSmsPart)
{
    auto source = std::make_unique<HistoryEntry>(CLString(QStringLiteral("1")), CLString(), 2, false);
    source->AddDestination(
        new HistoryEntry::Destination(CLString(QStringLiteral("a")), CLString(QStringLiteral("2"))));
    auto* part = new HistoryEntry::SmsMessage;
    part->SetText(CLString(QStringLiteral("hi")));
    source->SetSmsMessage(part);
    source->SetTerminationReason(HistoryEntry::TRANSFERRED);
    source->SetTransferredTo(CLString(QStringLiteral("2345")));

    HistoryEntry copy(*source);
    HistoryEntry assigned;
    assigned = *source;
    source->GetDestinations().Get(0)->SetStatus(HistoryEntry::STATUS_FAILED);
    source->GetOwnSmsMessage()->SetText(CLString(QStringLiteral("changed")));
    source.reset();
    for (const HistoryEntry* one : {&copy, &assigned})
    {
        ASSERT_EQ(one->GetDestinations().Count(), 1);
        EXPECT_EQ(one->GetDestinations().Get(0)->GetStatus(), HistoryEntry::STATUS_PENDING);
        EXPECT_TRUE(one->GetSmsMessage()->GetText() == L"hi");
        EXPECT_TRUE(one->GetTransferredTo() == L"2345");
    }
    CLList<HistoryEntry::Destination> none;
    copy.SetDestinations(none);
    EXPECT_TRUE(copy.GetDestinations().IsEmpty());
}

TEST(HistoryEntryTest, SettingAStatusMovesItsTimeToNow)
{
    HistoryEntry::Destination destination(CLString(), CLString(QStringLiteral("1")));
    destination.SetStatusTime(CLDateTime(CLDateTime::CurrentTimeMilliseconds() - 60000));
    const long long before = CLDateTime::CurrentTimeMilliseconds();
    destination.SetStatus(HistoryEntry::STATUS_FAILED);
    EXPECT_GE(destination.GetStatusTime().GetTimeMilliseconds(), before);
    EXPECT_TRUE(destination.IsBilled());
}

TEST(HistoryEntryTest, EventsCarryTheirIdOrFilterInASharedPayload)
{
    AddHistoryEvent added;
    EXPECT_EQ(added.GetHistoryId().Value(), 0);
    const CommunicatorEvent copy(added);
    // Row ids are 64-bit: one past 32 bits travels whole.
    added.SetHistoryId(CLInt64(5000000000LL));
    EXPECT_EQ(HistoryEvent::GetHistoryId(copy).Value(), 5000000000LL);
    EXPECT_EQ(DeleteHistoryGroupEvent(CLInteger(3)).GetFilter(), 3);
    EXPECT_FALSE(AddHistoryEvent::EventType == UpdateHistoryEvent::EventType);
    EXPECT_EQ(DeleteHistoryEvent::EventType.GetId()[5], 0x52);
    EXPECT_EQ(DeleteHistoryGroupEvent::EventType.GetId()[15], 0x32);
}

} // namespace
