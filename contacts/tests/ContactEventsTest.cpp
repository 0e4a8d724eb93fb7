#include "ContactEvents.h"
#include "ContactFilter.h"

#include <gtest/gtest.h>

namespace
{

CLContactId local(quint64 number)
{
    CLContactId id;
    id.setLocalId(number);
    id.setManagerUri(QStringLiteral("contacts:local"));
    return id;
}

TEST(ContactEventsTest, PayloadsReadBackThroughDeliveredCopies)
{
    const QList<CLContactId> ids{local(1), local(2)};
    EXPECT_EQ(ContactsAddedEvent(ids).bulkId(), QString(""));
    EXPECT_FALSE(ContactsAddedEvent(ids).bulkId().isNull());
    const QString bulk = QStringLiteral("{b\u00fclk}");
    const CommunicatorEvent delivered = ContactsAddedEvent(ids, bulk);
    const ContactsAddedEvent added(delivered);
    EXPECT_EQ(added.bulkId(), bulk);
    QList<CLContactId> taken = added.contactIds();
    taken.append(local(3));
    EXPECT_EQ(added.contactIds(), ids);
    EXPECT_TRUE(ContactsDeletedEvent(QList<CLContactId>()).contactIds().isEmpty());
    EXPECT_NE(ContactsUpdatedEvent(ids).GetData(3), nullptr);
    EXPECT_EQ(ContactListResetEvent(QStringLiteral("ts:ldap:Zo\u00eb")).managerUri(),
              QStringLiteral("ts:ldap:Zo\u00eb"));
    EXPECT_NE(ContactsAddedEvent::EventType, ContactsDeletedEvent::EventType);
}

TEST(ContactEventsTest, FilterDefaults)
{
    ContactFilter filter;
    EXPECT_TRUE(filter.searchString().isNull());
    EXPECT_EQ(filter.searchScope(), ContactFilter::SCOPE_TEXT);
}

} // namespace
