#include "LdapContactMapping.h"
#include "CLContact.h"
#include "CLContactDetails.h"
#include "CLString.h"
#include "ContactAttributeManager.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

using Rows = std::vector<std::pair<QString, QString>>;

CLContact mapped(const Rows& rows, const ContactAttributeManager& catalogue)
{
    CLList<CLObjectHashMap> list;
    for (const auto& row : rows)
    {
        auto* map = new CLObjectHashMap(4, 0.75f);
        map->Put(CLString(L"key"), new CLString(row.first));
        map->Put(CLString(L"value"), new CLString(row.second));
        list.Add(map);
    }
    CLContact contact;
    LdapContactMapping::processContactAttributes(list, &contact, catalogue);
    return contact;
}

QList<CLContactPhoneNumber> phones(const CLContact& contact)
{
    return contact.details<CLContactPhoneNumber>();
}

QString preferredNumber(const CLContact& contact, const char* action)
{
    return contact.preferredDetail(QString::fromLatin1(action)).value(CLContactPhoneNumber::FieldNumber);
}

TEST(LdapContactMappingTest, ALoneMobileIsThePreferredVoiceNumber)
{
    ContactAttributeManager catalogue;
    const CLContact contact = mapped({{QStringLiteral("mobile"), QStringLiteral("0712345678")}}, catalogue);
    ASSERT_EQ(phones(contact).size(), 1);
    EXPECT_EQ(phones(contact)[0].type(), CLContactPhoneNumber::TYPE_MOBILE);
    EXPECT_EQ(phones(contact)[0].variantValue(CLContactPhoneNumber::FieldCapabilities).toUInt(), 4u);
    EXPECT_EQ(preferredNumber(contact, "voiceCall"), QStringLiteral("0712345678"));
}

TEST(LdapContactMappingTest, NamesOrganisationRatingAndMail)
{
    ContactAttributeManager catalogue;
    const CLContact contact = mapped({{QStringLiteral("givenName"), QStringLiteral("Grace")},
                                      {QStringLiteral("cn"), QStringLiteral("Grace Hopper")},
                                      {QStringLiteral("sn"), QStringLiteral("Hopper")},
                                      {QStringLiteral("rating"), QStringLiteral("high")},
                                      {QStringLiteral("mail"), QStringLiteral("grace@example.test")},
                                      {QStringLiteral("department"), QStringLiteral("Navy")},
                                      {QStringLiteral("title"), QStringLiteral("Admiral")},
                                      {QStringLiteral("uid"), QStringLiteral("ignored")}},
                                     catalogue);
    const CLContactDetail name = contact.detail(CLContactName::DefinitionName);
    EXPECT_EQ(name.value(CLContactName::FieldFirstName), QStringLiteral("Grace Hopper"));
    EXPECT_EQ(name.value(CLContactName::FieldLastName), QStringLiteral("Hopper"));
    EXPECT_EQ(
        contact.detail(CLContactRating::DefinitionName).variantValue(CLContactRating::FieldRating).toInt(),
        0);
    EXPECT_EQ(contact.detail(CLContactEmail::DefinitionName).value(CLContactEmail::FieldAddress),
              QStringLiteral("grace@example.test"));
    const CLContactDetail organization = contact.detail(CLContactOrganization::DefinitionName);
    EXPECT_EQ(organization.value(CLContactOrganization::FieldDepartment), QStringLiteral("Navy"));
    EXPECT_EQ(organization.value(CLContactOrganization::FieldTitle), QStringLiteral("Admiral"));
    EXPECT_TRUE(phones(contact).isEmpty());
}

TEST(LdapContactMappingTest, ShortCodeIsPreferredOverTheFullOperatorNumber)
{
    ContactAttributeManager catalogue;
    const CLContact contact = mapped({{QStringLiteral("vruFixed"), QStringLiteral("0123456789")},
                                      {QStringLiteral("vruFixedShortCode"), QStringLiteral("1234")}},
                                     catalogue);
    ASSERT_EQ(phones(contact).size(), 2);
    EXPECT_EQ(phones(contact)[0].variantValue(CLContactPhoneNumber::FieldCapabilities).toUInt(), 3u);
    EXPECT_EQ(preferredNumber(contact, "voiceExtension"), QStringLiteral("1234"));
    EXPECT_EQ(preferredNumber(contact, "voiceCall"), QStringLiteral("1234"));
}

TEST(LdapContactMappingTest, TerminalNumbersTakeTypeCapabilitiesAndPreferences)
{
    ContactAttributeManager catalogue;
    ASSERT_TRUE(
        catalogue.addAttribute(CLString(L"cfTerminalPublicNumberFX"), ContactAttributeDef::ATTRIBUTE_PHONE));
    ASSERT_TRUE(catalogue.addPhoneCapability(CLString(L"cfTerminalPublicNumberFX"),
                                             ContactAttributeManager::CAPABILITY_PRESENCE));
    const CLContact contact =
        mapped({{QStringLiteral("cfTerminalPublicNumberFX"), QStringLiteral("+0123456789")},
                {QStringLiteral("cfTerminalShortNumberPC"), QStringLiteral("77")},
                {QStringLiteral("otherCfTerminalPublicNumberPC"), QStringLiteral("0999")},
                {QStringLiteral("cfTerminalShortNumberXY"), QStringLiteral("5")}},
               catalogue);
    const QList<CLContactPhoneNumber> numbers = phones(contact);
    ASSERT_EQ(numbers.size(), 2);
    EXPECT_EQ(numbers[0].type(), CLContactPhoneNumber::TYPE_OPERATOR_FIXED);
    EXPECT_EQ(numbers[0].variantValue(CLContactPhoneNumber::FieldCapabilities).toUInt(), 3u);
    EXPECT_EQ(numbers[1].type(), CLContactPhoneNumber::TYPE_OPERATOR_PC);
    EXPECT_TRUE(numbers[1].variantValue(CLContactPhoneNumber::FieldShortFlag).toBool());
    EXPECT_EQ(numbers[1].variantValue(CLContactPhoneNumber::FieldCapabilities).toUInt(), 0u);
    EXPECT_EQ(preferredNumber(contact, "busyLamp"), QStringLiteral("+0123456789"));
    EXPECT_EQ(preferredNumber(contact, "voiceExtension"), QStringLiteral("77"));
    EXPECT_EQ(preferredNumber(contact, "voiceCall"), QStringLiteral("77"));
}

TEST(LdapContactMappingTest, WithoutOtherChoiceTheBusyLampOrFirstNumberIsPreferred)
{
    ContactAttributeManager catalogue;
    const CLContact contact = mapped({{QStringLiteral("faxTelephoneNumber"), QStringLiteral("111")},
                                      {QStringLiteral("fixedTelephoneNumber"), QStringLiteral("222")}},
                                     catalogue);
    EXPECT_EQ(preferredNumber(contact, "voiceCall"), QStringLiteral("111"));
    CLList<CLObjectHashMap> none;
    LdapContactMapping::processContactAttributes(none, nullptr, catalogue);
}

} // namespace
