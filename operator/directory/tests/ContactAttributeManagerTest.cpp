#include "ContactAttributeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::string Text(const CLFixedString& text)
{
    return text.ToQString().toStdString();
}

std::vector<std::string> Texts(const CLList<CLString>& list)
{
    std::vector<std::string> texts;
    for (const CLString* text : list)
        texts.push_back(Text(*text));
    return texts;
}

TEST(ContactAttributeManagerTest, Definitions)
{
    struct Case
    {
        const wchar_t* definition;
        bool added;
        const char* name;
        const char* attribute;
        const char* regex;
        const char* replacement;
    } cases[] = {
        {L"givenName", true, "givenName", "givenName", "", ""},
        {L"~|work|officeNumber", true, "work", "officeNumber", "", ""},
        {L"~|mobile|mobile|^00|+", true, "mobile", "mobile", "^00", "+"},
        {L"~;cn;a;b", true, "cn", "cn", "a", "b"},
        {L"~", true, "~", "~", "", ""},
        {L"~|mail", false, "", "", "", ""},
        {L"~|a|b|c|d|e", false, "", "", "", ""},
        {L"~|work|other", false, "", "", "", ""},
    };
    ContactAttributeManager catalogue;
    for (const Case& c : cases)
    {
        const std::string what = QString::fromWCharArray(c.definition).toStdString();
        EXPECT_EQ(catalogue.addAttribute(CLString(c.definition), ContactAttributeDef::ATTRIBUTE_PHONE),
                  c.added)
            << what;
        if (!c.added)
            continue;
        ContactAttributeDef definition;
        ASSERT_TRUE(catalogue.getAttribute(CLString(QString(c.name).toStdWString().c_str()), definition))
            << what;
        EXPECT_EQ(Text(definition.attribute), c.attribute) << what;
        EXPECT_EQ(Text(definition.regex), c.regex) << what;
        EXPECT_EQ(Text(definition.replacement), c.replacement) << what;
        EXPECT_EQ(definition.type, ContactAttributeDef::ATTRIBUTE_PHONE);
    }
    EXPECT_EQ(catalogue.getAttributes().Count(), 5);
    CLList<CLString> names;
    catalogue.getAttributeNames(names);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"givenName", "work", "mobile", "cn", "~"}));
    ContactAttributeDef unchanged(CLString(L"kept"), 4);
    EXPECT_FALSE(catalogue.getAttribute(CLString(L"absent"), unchanged));
    EXPECT_EQ(Text(unchanged.name), "kept");
    EXPECT_EQ(catalogue.getAttributeType(CLString(L"absent")), -1);
    EXPECT_TRUE(catalogue.containsAttribute(CLString(L"work")));
    EXPECT_FALSE(catalogue.containsAttribute(CLString(L"officeNumber")));
    EXPECT_EQ(ContactAttributeDef().type, -1);
}

TEST(ContactAttributeManagerTest, PhoneCapabilities)
{
    ContactAttributeManager catalogue;
    ASSERT_TRUE(catalogue.addAttribute(CLString(L"cn"), ContactAttributeDef::ATTRIBUTE_STRING));
    ASSERT_TRUE(catalogue.addAttribute(CLString(L"mobile"), ContactAttributeDef::ATTRIBUTE_PHONE));
    const CLString cn(L"cn");
    const CLString mobile(L"mobile");
    EXPECT_FALSE(catalogue.addPhoneCapability(cn, ContactAttributeManager::CAPABILITY_SMS));
    EXPECT_FALSE(catalogue.isPhoneCapable(cn, ContactAttributeManager::CAPABILITY_SMS));
    EXPECT_TRUE(catalogue.addPhoneCapability(mobile, ContactAttributeManager::CAPABILITY_SMS));
    EXPECT_FALSE(catalogue.addPhoneCapability(mobile, ContactAttributeManager::CAPABILITY_SMS));
    EXPECT_TRUE(catalogue.addPhoneCapability(mobile, ContactAttributeManager::CAPABILITY_PRESENCE));
    EXPECT_TRUE(catalogue.isPhoneCapable(mobile, ContactAttributeManager::CAPABILITY_PRESENCE));
    EXPECT_FALSE(catalogue.isPhoneCapable(mobile, ContactAttributeManager::CAPABILITY_VOICEMAIL));
    CLList<CLInteger> capabilities;
    ASSERT_TRUE(catalogue.getPhoneCapabilities(mobile, capabilities));
    ASSERT_EQ(capabilities.Count(), 2);
    EXPECT_EQ(capabilities.Get(0)->Value(), ContactAttributeManager::CAPABILITY_SMS);
    EXPECT_EQ(capabilities.Get(1)->Value(), ContactAttributeManager::CAPABILITY_PRESENCE);
    EXPECT_TRUE(catalogue.removePhoneCapability(mobile, ContactAttributeManager::CAPABILITY_SMS));
    EXPECT_FALSE(catalogue.removePhoneCapability(mobile, ContactAttributeManager::CAPABILITY_SMS));
    EXPECT_TRUE(catalogue.removePhoneCapability(mobile, ContactAttributeManager::CAPABILITY_PRESENCE));
    CLList<CLInteger> none;
    EXPECT_FALSE(catalogue.getPhoneCapabilities(mobile, none));
}

TEST(ContactAttributeManagerTest, AliasesByPriority)
{
    ContactAttributeManager catalogue;
    const CLString alias(L"A");
    catalogue.setAttributeTranslation(alias, CLString(L"x"), CLInteger(5));
    catalogue.setAttributeTranslation(alias, CLString(L"y"), CLInteger(2));
    EXPECT_EQ(Text(catalogue.translateAlias(alias)), "y");
    CLList<CLString> ordered;
    EXPECT_TRUE(catalogue.getAliasPriorityList(alias, ordered));
    EXPECT_EQ(Texts(ordered), (std::vector<std::string>{"y", "x"}));
    catalogue.setAttributeTranslation(alias, CLString(L"z"), CLInteger(2));
    EXPECT_EQ(Text(catalogue.translateAlias(alias)), "z");
    EXPECT_EQ(catalogue.countAliasList(alias), 2);
    EXPECT_EQ(catalogue.getTranslationKeys().Count(), 1);
    catalogue.printTranslationTable();

    // A capability through an alias lands on the attribute it names.
    ASSERT_TRUE(catalogue.addAttribute(CLString(L"z"), ContactAttributeDef::ATTRIBUTE_PHONE));
    EXPECT_TRUE(catalogue.addPhoneCapability(alias, ContactAttributeManager::CAPABILITY_VOICEMAIL));
    EXPECT_TRUE(catalogue.isPhoneCapable(CLString(L"z"), ContactAttributeManager::CAPABILITY_VOICEMAIL));

    catalogue.unsetAttributeTranslation(alias);
    EXPECT_TRUE(catalogue.translateAlias(alias).IsEmpty());
    CLList<CLString> nothing;
    EXPECT_FALSE(catalogue.getAliasPriorityList(alias, nothing));
    EXPECT_EQ(catalogue.countAliasList(alias), 0);
}

} // namespace
