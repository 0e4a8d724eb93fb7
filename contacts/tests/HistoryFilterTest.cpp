#include "HistoryFilter.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <vector>

namespace
{

struct Sample
{
    const char* label;
    int type;
    bool incoming;
    bool read;
    std::vector<HistoryEntry::Status> statuses;
};

std::unique_ptr<HistoryEntry> Make(const Sample& sample)
{
    auto entry = std::make_unique<HistoryEntry>(CLString(QStringLiteral("0301234")),
                                                CLString(QStringLiteral("X")), sample.type, sample.incoming);
    entry->SetRead(sample.read);
    for (HistoryEntry::Status status : sample.statuses)
    {
        auto* destination = new HistoryEntry::Destination(CLString(), CLString(QStringLiteral("1")));
        destination->SetStatus(status);
        entry->AddDestination(destination);
    }
    return entry;
}

const std::vector<Sample> samples = {
    {"call", 1, false, true, {HistoryEntry::STATUS_RECEIVED}},
    {"picked up", 257, true, false, {HistoryEntry::STATUS_SENT}},
    {"monitored queue", 513, true, true, {}},
    {"other queue", 1025, false, false, {HistoryEntry::STATUS_FAILED}},
    {"sms", 2, false, false, {HistoryEntry::STATUS_RECEIVED, HistoryEntry::STATUS_PENDING}},
    {"unread incoming sms", 2, true, false, {}},
};

TEST(HistoryFilterTest, TypeAndStatusMasks)
{
    struct Case
    {
        unsigned int typeMask;
        unsigned int statusMask;
        std::vector<bool> passes; // per sample
    };
    const Case cases[] = {
        {1, 255, {true, true, true, true, false, false}},
        {3, 255, {false, false, false, false, false, false}},
        {255, 255, {true, true, true, true, true, true}},
        {36, 255, {false, true, false, false, false, true}},
        {255, 8, {false, false, false, false, true, false}},
        {64, 255, {true, true, true, true, true, true}},
        {12, 255, {false, false, false, false, false, false}},
        {2 | 8, 2, {false, false, false, false, true, false}},
        {255, 1 | 4, {false, true, false, true, false, false}},
        {16, 255, {true, false, true, false, false, false}},
    };
    for (const Case& one : cases)
    {
        TypeAndStatusHistoryFilter filter(one.typeMask, one.statusMask);
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(filter.ApplyFilter(*Make(samples[i])), one.passes[i])
                << one.typeMask << "/" << one.statusMask << " " << samples[i].label;
    }
}

TEST(HistoryFilterTest, TextMatchesNamesWithoutCaseOrAccentsAndNumbersAsStored)
{
    HistoryEntry entry(CLString(QStringLiteral("+49301234")), CLString(QString::fromUtf8("Zoë Ärger")), 1,
                       true);
    entry.AddDestination(
        new HistoryEntry::Destination(CLString(QString::fromUtf8("Léa")), CLString(QStringLiteral("0301"))));
    entry.AddDestination(new HistoryEntry::Destination(CLString(), CLString(QStringLiteral("0170555ABC"))));
    struct Case
    {
        QString text;
        bool passes;
    };
    const Case cases[] = {
        {QStringLiteral("zoe"), true},  {QString::fromUtf8("ZOË"), true}, {QStringLiteral("arger"), true},
        {QStringLiteral("lea"), true},  {QStringLiteral("555"), true},    {QStringLiteral("1234"), true},
        {QStringLiteral("ABC"), false}, {QStringLiteral("zoey"), false},  {QString(), true},
    };
    for (const Case& one : cases)
    {
        TextHistoryFilter filter{CLString(one.text)};
        EXPECT_EQ(filter.ApplyFilter(entry), one.passes) << one.text.toStdString();
    }
    HistoryEntry plain(CLString(QStringLiteral("1")), CLString(QStringLiteral("zoe")), 1, true);
    TextHistoryFilter accented{CLString(QString::fromUtf8("Zoë"))};
    EXPECT_TRUE(accented.ApplyFilter(plain));
}

TEST(HistoryFilterTest, AListNeedsEveryFilterAndOwnsOnlyWhatItHolds)
{
    const auto call = Make(samples[0]);
    const auto sms = Make(samples[4]);
    auto* removed = new TypeAndStatusHistoryFilter(HistoryManager::FILTER_TYPE_MESSAGES, 255);
    {
        ListHistoryFilter list;
        EXPECT_TRUE(list.ApplyFilter(*call));
        list.AddFilter(new TextHistoryFilter(CLString(QStringLiteral("0301"))));
        list.AddFilter(removed);
        EXPECT_FALSE(list.ApplyFilter(*call));
        EXPECT_TRUE(list.ApplyFilter(*sms));
        list.RemoveFilter(removed);
        EXPECT_TRUE(list.ApplyFilter(*call));
        TypeAndStatusHistoryFilter stranger(1, 255);
        list.RemoveFilter(&stranger);
    }
    // Still ours: the list did not delete it.
    EXPECT_TRUE(removed->ApplyFilter(*sms));
    delete removed;
}

} // namespace
