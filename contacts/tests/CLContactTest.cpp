#include "CLContact.h"

#include <QBuffer>
#include <QDataStream>
#include <gtest/gtest.h>

namespace
{

struct QualifiedCase
{
    const char* text;
    bool ok;
    int field;
};

class QualifiedNameTest : public ::testing::TestWithParam<QualifiedCase>
{
};

TEST_P(QualifiedNameTest, ResolvesOnlyExactKindAndFieldNames)
{
    const QualifiedCase& c = GetParam();
    bool ok = !c.ok;
    const CLContactDetailFieldId id =
        CLContactDetailFieldId::fromQualifiedName(QString::fromLatin1(c.text), &ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(id.isValid(), c.ok);
    if (c.ok)
        EXPECT_EQ(id.field(), c.field);
    else
        EXPECT_EQ(id, CLContactDetailFieldId());
}

INSTANTIATE_TEST_SUITE_P(Names, QualifiedNameTest,
                         ::testing::Values(QualifiedCase{"phoneNumber::PHONE_TYPE", true, 2},
                                           QualifiedCase{"Uuid::UUID_VALUE", true, 0},
                                           QualifiedCase{"Url::URL_VALUE", true, 1},
                                           QualifiedCase{"phonenumber::PHONE_TYPE", false, 0},
                                           QualifiedCase{"phoneNumber::PHONE_TYPES", false, 0},
                                           QualifiedCase{"phoneNumber", false, 0},
                                           QualifiedCase{"a::b::c", false, 0},
                                           QualifiedCase{"::", false, 0}));

TEST(CLContactDetailFieldIdTest, QualifiedNamesAndIdentity)
{
    EXPECT_EQ(CLContactUrl::FieldUrl.qualifiedName(), QStringLiteral("Url::URL_VALUE"));
    EXPECT_EQ(CLContactDisplayInfo::FieldDisplayName.qualifiedName(),
              QStringLiteral("displayInfo::DISPLAY_NAME"));
    EXPECT_EQ(CLContactDetailFieldId().qualifiedName(), QStringLiteral("::"));
    EXPECT_FALSE(CLContactDetailFieldId().isValid());
    EXPECT_EQ(CLContactDetailFieldId(), CLContactDetailFieldId());
    EXPECT_EQ(CLContactEmail::FieldAddress.field(), CLContactNote::FieldNote.field());
    EXPECT_NE(CLContactEmail::FieldAddress, CLContactNote::FieldNote);
}

TEST(CLContactDetailFieldIdTest, StreamRoundTripAndCorruptVersion)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << CLContactPhoneNumber::FieldCapabilities;
    }
    QDataStream in(bytes);
    CLContactDetailFieldId read;
    in >> read;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(read, CLContactPhoneNumber::FieldCapabilities);

    bytes[0] = 2;
    QDataStream corrupt(bytes);
    CLContactDetailFieldId other = CLContactName::FieldLastName;
    corrupt >> other;
    EXPECT_EQ(corrupt.status(), QDataStream::ReadCorruptData);
    EXPECT_FALSE(other.isValid());
}

TEST(CLContactTest, NewContactHoldsTheTwoStandardDetails)
{
    CLContact contact;
    const QList<CLContactDetail> details = contact.details();
    ASSERT_EQ(details.size(), 2);
    EXPECT_EQ(details[0].definitionName(), QStringLiteral("displayInfo"));
    EXPECT_TRUE(details[0].hasValue(CLContactDisplayInfo::FieldDisplayName));
    EXPECT_EQ(details[1].definitionName(), QStringLiteral("type"));
    EXPECT_TRUE(contact.isEmpty());
    EXPECT_EQ(contact.type(), 0);
    EXPECT_EQ(contact.detail(QLatin1String()).key(), details[0].key());

    CLContactDetail note(CLContactNote::DefinitionName);
    contact.saveDetail(&note);
    EXPECT_FALSE(contact.isEmpty());
    const CLContactDetail missing = contact.detail(CLContactRating::DefinitionName);
    EXPECT_TRUE(missing.definitionName().isEmpty());
    EXPECT_GT(missing.key(), note.key());
}

TEST(CLContactTest, SavingReplacesByKeyAndAppendsNewDetails)
{
    CLContact contact;
    CLContactPhoneNumber first;
    first.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("100"));
    contact.saveDetail(&first);
    CLContactPhoneNumber read(contact.details(CLContactPhoneNumber::DefinitionName).first(),
                              CLContactPhoneNumber::DefinitionName);
    read.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("200"));
    contact.saveDetail(&read);
    contact.saveDetail(&read);
    ASSERT_EQ(contact.details<CLContactPhoneNumber>().size(), 1);
    EXPECT_EQ(contact.detailFieldValue(CLContactPhoneNumber::FieldNumber), QStringLiteral("200"));
    CLContactPhoneNumber second;
    contact.saveDetail(&second);
    EXPECT_EQ(contact.details<CLContactPhoneNumber>().size(), 2);
    CLStatusCode status;
    EXPECT_FALSE(contact.saveDetail(nullptr, &status));
    EXPECT_EQ(status.code(), zel::SC_INVALID_ARGUMENT);
}

TEST(CLContactTest, RemovalHonoursTheStoredDetailsConstraint)
{
    CLContact contact;
    CLContactPhoneNumber phone;
    phone.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("100"));
    phone.setAccessConstraints(CLContactDetail::ReadOnly);
    contact.saveDetail(&phone);

    // A copy without the bit may not remove the protected detail held by the contact.
    CLContactDetail copy = contact.details(CLContactPhoneNumber::DefinitionName).first();
    copy.setAccessConstraints(0);
    CLStatusCode status;
    EXPECT_FALSE(contact.removeDetail(&copy, &status));
    EXPECT_EQ(status.code(), zel::SC_INVALID_OPERATION);
    EXPECT_EQ(contact.details().size(), 3);

    CLContactPhoneNumber free;
    free.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("200"));
    contact.saveDetail(&free);
    CLContactDetail stale = free;
    stale.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("300"));
    EXPECT_FALSE(contact.removeDetail(&stale, &status));
    EXPECT_EQ(status.code(), zel::SC_NOT_FOUND);
    EXPECT_TRUE(contact.removeDetail(&free, &status));
    EXPECT_EQ(status.code(), 0);
    CLContactDetail unknown(CLContactEmail::DefinitionName);
    EXPECT_FALSE(contact.removeDetail(&unknown, &status));
    EXPECT_EQ(status.code(), zel::SC_NOT_FOUND);
}

TEST(CLContactTest, PreferencesFollowTheDetailKeys)
{
    CLContact contact;
    CLContactPhoneNumber phone;
    phone.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("100"));
    CLStatusCode status;
    EXPECT_FALSE(contact.setPreferredDetail(phone, QStringLiteral("voiceCall"), &status));
    EXPECT_EQ(status.code(), zel::SC_NOT_FOUND);
    EXPECT_FALSE(contact.isPreferredDetail(phone, QStringLiteral("voiceCall"), &status));
    EXPECT_EQ(status.code(), zel::SC_INVALID_ARGUMENT);
    contact.saveDetail(&phone);
    EXPECT_FALSE(contact.setPreferredDetail(phone, QString(), &status));
    EXPECT_EQ(status.code(), zel::SC_INVALID_ARGUMENT);
    EXPECT_TRUE(contact.setPreferredDetail(phone, QStringLiteral("voiceCall")));
    EXPECT_TRUE(contact.isPreferredDetail(phone, QString()));
    EXPECT_EQ(CLContactPhoneNumber::preferredVoiceNumber(contact).key(), phone.key());
    EXPECT_TRUE(CLContactPhoneNumber::preferredVoiceExtension(contact).isEmpty());

    contact.clearDetails();
    contact.preferredDetail(QStringLiteral("voiceCall"), &status);
    EXPECT_EQ(status.code(), zel::SC_NOT_FOUND);
    EXPECT_TRUE(contact.preferredDetails().isEmpty());
}

TEST(CLContactTest, EqualityComparesIdAndDetailOrderOnly)
{
    CLContactDetail a(CLContactNote::DefinitionName);
    a.setValue(CLContactNote::FieldNote, QStringLiteral("a"));
    CLContactDetail b(CLContactEmail::DefinitionName);
    b.setValue(CLContactEmail::FieldAddress, QStringLiteral("b"));
    CLContact one;
    one.saveDetail(&a);
    one.saveDetail(&b);
    CLContact other;
    other.saveDetail(&b);
    other.saveDetail(&a);
    EXPECT_NE(one, other);
    CLContact same = one;
    same.setPreferredDetail(a, QStringLiteral("voiceCall"));
    EXPECT_EQ(one, same);

    const int before = one.details()[1].key();
    one.setType(CLContactTypeId(1));
    EXPECT_EQ(one.type(), 1);
    EXPECT_NE(one.details()[1].key(), before);
}

TEST(CLContactTest, IdsAndTypedHelpers)
{
    CLContactId id;
    id.setManagerUri(QStringLiteral("contacts:local"));
    EXPECT_FALSE(id.isValid());
    id.setLocalId(5);
    EXPECT_TRUE(id.isValid());
    CLContactId a;
    a.setManagerUri(QStringLiteral("a"));
    a.setLocalId(9);
    CLContactId b;
    b.setManagerUri(QStringLiteral("b"));
    b.setLocalId(1);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);

    CLContactPhoneNumber phone;
    phone.setType(CLContactPhoneNumber::TYPE_MOBILE, QString());
    phone.setType(CLContactPhoneNumber::TYPE_LABELED, QString());
    EXPECT_EQ(phone.type(), 2);
    phone.setType(CLContactPhoneNumber::TYPE_LABELED, QStringLiteral("label"));
    EXPECT_EQ(phone.type(), 64);

    CLContactUuid uuid;
    const QUuid value = QUuid::createUuid();
    uuid.setUuid(value);
    EXPECT_EQ(uuid.value(CLContactUuid::FieldUuid), value.toString());
    CLContactDetail empty;
    EXPECT_FALSE(empty.setValue(CLContactNote::FieldNote, QVariant()));
    EXPECT_TRUE(empty.isEmpty());
}

} // namespace
