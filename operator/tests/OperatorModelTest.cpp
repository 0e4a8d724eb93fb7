/*
 * Feeds property steps to Operator objects in the order a configuration would deliver them, then
 * checks the state they leave behind. A step list holds server settings first, then repository
 * settings, then a closing step that turns the collected values into an LDAP repository, so the
 * order of the steps is part of what is tested. Small helpers build a local operator, join step
 * lists and replay them through SetProperty. The later tests replace codec lists, dial plans and
 * caller id mappings as a whole, and compare LDAPConfig values and operator events directly.
 */
#include "ContactRepository.h"
#include "LDAPContactRepository.h"
#include "OperatorTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace OperatorTestRig;
using P = Properties;

namespace
{

using Steps = std::vector<std::pair<Properties::Property, const wchar_t*>>;

// Fixes everything but the id: name UK, default flag "true", language en_GB, local configuration
// and a null configuration URL. Tests below rely on these values, so changing one here changes
// their expected results.
std::unique_ptr<Operator> Local(const wchar_t* id = L"KV-UK")
{
    return std::make_unique<Operator>(CLString(L"UK"), CLString(L"true"), CLString(L"en_GB"), CLString(id),
                                      Operator::CONFIG_LOCAL, nullptr);
}

void Apply(Operator& reading, const Steps& steps)
{
    // The operator keeps state between calls, so the steps must be replayed strictly in list
    // order; a closing step acts on whatever came before it.
    for (const auto& [id, value] : steps)
        reading.SetProperty(id, CLString(value));
}

// Yields null when the entry is some other kind of ContactRepository, so callers have to check the
// result before using it. The index is passed on unchecked; callers compare Count() first.
const LDAPContactRepository* Repository(const Operator& reading, int index)
{
    return dynamic_cast<const LDAPContactRepository*>(reading.GetRepositories().Get(index));
}

// A complete server block. Port 1389 differs from the 389 that a default LDAPConfig carries, so a
// test reading 1389 knows the value came from these steps. The password text is also the word
// searched for in the captured log.
const Steps server = {{P::CM_PROP_LDAP_SERVER_ADDRESS, L"ldap.test"},
                      {P::CM_PROP_LDAP_SERVER_PORT, L"1389"},
                      {P::CM_PROP_LDAP_SERVER_SECURE, L"TRUE"},
                      {P::CM_PROP_LDAP_SERVER_USER_DN, L"cn=reader"},
                      {P::CM_PROP_LDAP_SERVER_PASSWD, L"secret"}};

// Takes the first list by value, so the shared constants stay unchanged and can be used in several
// cases. The added steps go behind the existing ones, which keeps a server block ahead of its
// repositories.
Steps With(Steps first, const Steps& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

TEST(OperatorModelTest, DirectoryBlocksBuildRepositories)
{
    // The last step stands for the end of the repository element and carries only a line break; it
    // is what completes the repository. The SMS capability refers to the attribute "mobile", which
    // the phone step before it has already declared.
    const Steps corporate = {{P::CM_PROP_LDAP_REPOSITORY_NAME, L"Corporate"},
                             {P::CM_PROP_LDAP_REPOSITORY_ATTR_STRING, L"cn"},
                             {P::CM_PROP_LDAP_REPOSITORY_ATTR_PHONE, L"mobile"},
                             {P::CM_PROP_LDAP_REPOSITORY_CAPS_SMS, L"mobile"},
                             {P::CM_PROP_LDAP_REPOSITORY, L"\n"}};
    // One configuration with the repositories it must leave. The names are compared as a whole
    // vector, so number and order count too: the remote case expects one repository with an empty
    // name, not an empty list.
    struct Case
    {
        const char* what;
        Steps steps;
        std::vector<std::string> names;
        // Text that must appear in the log. An empty string means that the log is not checked for
        // a message, not that it has to be empty.
        std::string log;
    } cases[] = {
        {"valid local repository", With(server, corporate), {"Corporate"}, ""},
        {"attribute before any server setting",
         {{P::CM_PROP_LDAP_REPOSITORY_NAME, L"Corporate"}, {P::CM_PROP_LDAP_REPOSITORY, L"\n"}},
         {},
         "E Invalid config for LDAP Repository name"},
        {"update interval before any server setting",
         {{P::CM_PROP_LDAP_REPOSITORY_UPDATE_INTERVAL, L"5"}},
         {},
         "E Invalid config for LDAP update interval"},
        {"key attribute without a repository",
         With(server, {{P::CM_PROP_LDAP_REPOSITORY_ATTR_KEY, L"uid"}}),
         {},
         "E Invalid config"},
        {"local server without host",
         With({{P::CM_PROP_LDAP_SERVER_PORT, L"389"}}, corporate),
         {},
         "W Invalid LDAP Repository config!"},
        {"remote in any letter case needs nothing",
         {{P::CM_PROP_LDAP_CONFIG_SOURCE, L"ReMoTe"},
          {P::CM_PROP_LDAP_REPOSITORY_BASE_DN, L"dc=test"},
          {P::CM_PROP_LDAP_REPOSITORY, L"\n"}},
         {""},
         ""},
        {"a second repository of the same name",
         With(With(server, corporate), {{P::CM_PROP_LDAP_REPOSITORY_NAME, L"Corporate"},
                                        {P::CM_PROP_LDAP_REPOSITORY_ATTR_STRING, L"sn"},
                                        {P::CM_PROP_LDAP_REPOSITORY, L"\n"}}),
         {"Corporate"},
         "W Repository reference already exists!"},
        {"after the ldap element no server block is left",
         With(With(server, corporate),
              {{P::CM_PROP_LDAP, L"\n"}, {P::CM_PROP_LDAP_REPOSITORY_NAME, L"Late"}}),
         {"Corporate"},
         "E Invalid config for LDAP Repository name"},
    };
    for (const Case& c : cases)
    {
        // The capture starts before the operator exists, so messages from its construction are
        // caught as well. Both are made anew for each case, which keeps a half-filled server block
        // or an old message from reaching the next one.
        LogCapture log(L"Operator");
        const auto reading = Local();
        Apply(*reading, c.steps);
        std::vector<std::string> names;
        for (const ContactRepository* repository : reading->GetRepositories())
            names.push_back(Utf8(&repository->getRepositoryName()));
        // For the repeated name the steps close two repositories, yet the expected list holds a
        // single "Corporate": the second is turned down with a warning and the first stays.
        EXPECT_EQ(names, c.names) << c.what;
        if (!c.log.empty())
        {
            EXPECT_TRUE(log.Has(c.log)) << c.what;
        }
        // Runs for every case, including those that expect an error, because failing paths are
        // where settings tend to be printed. Cases without the server block hold no password and
        // pass this loop trivially.
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find("secret"), std::string::npos)
                << "the bind password is never logged: " << line;
    }
}

TEST(OperatorModelTest, RepositorySettings)
{
    const auto reading = Local();
    // Three repositories follow one server block, and the port is set again between the second and
    // the third. One and Two must therefore keep 1389 while Three gets the new value, which shows
    // that a finished repository no longer follows later server settings.
    Apply(*reading, With(server, {{P::CM_PROP_LDAP_REPOSITORY_NAME, L"One"},
                                  {P::CM_PROP_LDAP_REPOSITORY_BASE_DN, L"dc=test"},
                                  {P::CM_PROP_LDAP_REPOSITORY_SEARCH_FILTER, L"(objectClass=person)"},
                                  {P::CM_PROP_LDAP_REPOSITORY_SEARCH_LIMIT, L"200"},
                                  {P::CM_PROP_LDAP_REPOSITORY_UPDATE_ATTRIBUTE, L"modifyTimestamp (cn=sync)"},
                                  {P::CM_PROP_LDAP_REPOSITORY_UPDATE_INTERVAL, L"15"},
                                  {P::CM_PROP_LDAP_REPOSITORY_CACHE, L"True"},
                                  {P::CM_PROP_LDAP_REPOSITORY_ATTR_KEY, L"uid"},
                                  {P::CM_PROP_LDAP_REPOSITORY_ATTR_IMAGE, L"jpegPhoto"},
                                  {P::CM_PROP_LDAP_REPOSITORY_ATTR_EMAIL, L"mail"},
                                  {P::CM_PROP_LDAP_REPOSITORY_ATTR_INTEGER, L"employeeNumber"},
                                  {P::CM_PROP_LDAP_REPOSITORY_ATTR_PHONE, L"telephoneNumber"},
                                  {P::CM_PROP_LDAP_REPOSITORY_CAPS_PRESENCE, L"telephoneNumber"},
                                  {P::CM_PROP_LDAP_REPOSITORY_CAPS_VOICEMAIL, L"telephoneNumber"},
                                  {P::CM_PROP_LDAP_REPOSITORY_CAPS_MUHG_VOICEMAIL, L"telephoneNumber"},
                                  {P::CM_PROP_LDAP_REPOSITORY, L"\n"},
                                  {P::CM_PROP_LDAP_REPOSITORY_NAME, L"Two"},
                                  {P::CM_PROP_LDAP_REPOSITORY_UPDATE_ATTRIBUTE, L" leading blank"},
                                  {P::CM_PROP_LDAP_REPOSITORY_ATTR_STRING, L"cn"},
                                  {P::CM_PROP_LDAP_REPOSITORY, L"\n"},
                                  {P::CM_PROP_LDAP_SERVER_PORT, L"not a number"},
                                  {P::CM_PROP_LDAP_REPOSITORY_NAME, L"Three"},
                                  {P::CM_PROP_LDAP_REPOSITORY_ATTR_STRING, L"cn"},
                                  {P::CM_PROP_LDAP_REPOSITORY, L"\n"}}));
    ASSERT_EQ(reading->GetRepositories().Count(), 3);
    const LDAPContactRepository* one = nullptr;
    const LDAPContactRepository* two = nullptr;
    const LDAPContactRepository* three = nullptr;
    // Looks the repositories up by name so that the checks below do not depend on their order in
    // the list. Any name other than One or Two lands in three; a missing or doubled name leaves
    // one of the pointers null.
    for (int i = 0; i < 3; ++i)
    {
        const LDAPContactRepository* repository = Repository(*reading, i);
        ASSERT_NE(repository, nullptr);
        const std::string name = Utf8(&repository->getRepositoryName());
        (name == "One" ? one : name == "Two" ? two : three) = repository;
    }
    // The pointers are dereferenced from here on, so the test has to stop if any of them was not
    // found.
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(Utf8(&one->getHostname()), "ldap.test");
    EXPECT_EQ(one->getPort().Value(), 1389);
    EXPECT_TRUE(static_cast<bool>(one->isSecure()));
    EXPECT_EQ(Utf8(&one->getUserDN()), "cn=reader");
    EXPECT_EQ(Utf8(&one->getPasswd()), "secret");
    EXPECT_EQ(Utf8(&one->getBaseDN()), "dc=test");
    EXPECT_EQ(Utf8(&one->getSearchFilter()), "(objectClass=person)");
    EXPECT_EQ(one->getSearchLimit(), 200u);
    // A single setting carries two values, split at the blank: "modifyTimestamp (cn=sync)" gives
    // the attribute name before it and the query filter after it.
    EXPECT_EQ(Utf8(&one->getUpdateAttributeName()), "modifyTimestamp");
    EXPECT_EQ(Utf8(&one->getUpdateQueryFilter()), "(cn=sync)");
    EXPECT_EQ(one->getUpdateInterval(), 15u);
    EXPECT_TRUE(one->isCacheable());
    EXPECT_EQ(Utf8(&one->getKeyAttribute()), "uid");
    EXPECT_EQ(one->getAttributeType(CLString(L"jpegPhoto")), ContactAttributeDef::ATTRIBUTE_IMAGE);
    EXPECT_EQ(one->getAttributeType(CLString(L"mail")), ContactAttributeDef::ATTRIBUTE_EMAIL);
    EXPECT_EQ(one->getAttributeType(CLString(L"employeeNumber")), ContactAttributeDef::ATTRIBUTE_INTEGER);
    EXPECT_TRUE(
        one->isPhoneCapable(CLString(L"telephoneNumber"), ContactAttributeManager::CAPABILITY_PRESENCE));
    EXPECT_TRUE(
        one->isPhoneCapable(CLString(L"telephoneNumber"), ContactAttributeManager::CAPABILITY_VOICEMAIL));
    // This capability was set on the same attribute as the two above, but the repository does not
    // report it. The value is kept in the operator's general configuration instead, under its
    // property id.
    EXPECT_FALSE(one->isPhoneCapable(CLString(L"telephoneNumber"),
                                     ContactAttributeManager::CAPABILITY_MUHG_VOICEMAIL));
    const CLString* muhg =
        reading->GetConfiguration().Get(CLInteger(P::CM_PROP_LDAP_REPOSITORY_CAPS_MUHG_VOICEMAIL));
    ASSERT_NE(muhg, nullptr);
    EXPECT_EQ(Utf8(muhg), "telephoneNumber");

    // A blank in first position does not split the setting, since no name would be left before it.
    // The whole text, blank included, becomes the name and the filter stays empty.
    EXPECT_EQ(Utf8(&two->getUpdateAttributeName()), " leading blank");
    EXPECT_EQ(Utf8(&two->getUpdateQueryFilter()), "");
    // Two sets no search filter of its own, so this is the default and not a value carried over
    // from One.
    EXPECT_EQ(Utf8(&two->getSearchFilter()), "ObjectClass=*");
    EXPECT_EQ(Utf8(&two->getHostname()), "ldap.test") << "each repository starts from the same server block";
    EXPECT_EQ(two->getPort().Value(), 1389);
    EXPECT_EQ(three->getPort().Value(), 0) << "a port that is not a number reads 0";
}

TEST(OperatorModelTest, CodecsPropertiesAndDefaults)
{
    const auto reading = Local();
    // Repeated steps behave in two ways: each codec is added to a list in the order given, while a
    // repeated ordinary property such as the domain keeps only its last value.
    Apply(*reading, {{P::CM_PROP_SIP_AUDIO_CODECS_CODEC, L"G722"},
                     {P::CM_PROP_SIP_AUDIO_CODECS_CODEC, L"PCMA"},
                     {P::CM_PROP_SIP_AUDIO_CODECS_CODEC, L"PCMU"},
                     {P::CM_PROP_SIP_CONFIG_DOMAIN, L"first"},
                     {P::CM_PROP_SIP_CONFIG_DOMAIN, L"second"}});
    std::vector<std::string> codecs;
    for (const CLString* codec : reading->GetOperatorAudioCodecs())
        codecs.push_back(Utf8(codec));
    EXPECT_EQ(codecs, (std::vector<std::string>{"G722", "PCMA", "PCMU"}));
    // Codecs go to their own list and leave no entry in the general configuration, where a lookup
    // for an absent key gives null.
    EXPECT_EQ(reading->GetConfiguration().Get(CLInteger(P::CM_PROP_SIP_AUDIO_CODECS_CODEC)), nullptr);
    EXPECT_EQ(Utf8(reading->GetConfiguration().Get(CLInteger(P::CM_PROP_SIP_CONFIG_DOMAIN))), "second");
    EXPECT_EQ(Utf8(reading->GetName()), "UK");
    EXPECT_EQ(Utf8(reading->GetLanguage()), "en_GB");
    EXPECT_EQ(reading->GetEula(), nullptr);
    EXPECT_EQ(reading->GetRemoteConfigurationURL(), nullptr);
    EXPECT_TRUE(reading->IsDefault());

    // Setting a list replaces the three codecs from the steps instead of adding to them, so the
    // count falls from 3 to 1.
    CLList<CLString> replaced;
    replaced.Add(new CLString(L"G729"));
    reading->SetAudioCodecList(replaced);
    ASSERT_EQ(reading->GetOperatorAudioCodecs().Count(), 1);

    // The default flag is text. "true" counts in either letter case shown here, and other text,
    // such as "yes" or an empty string, means false.
    for (const auto& [flag, isDefault] : std::vector<std::pair<const wchar_t*, bool>>{
             {L"TRUE", true}, {L"true", true}, {L"yes", false}, {L"", false}})
    {
        Operator other(CLString(L"X"), CLString(flag), CLString(L"it_IT"), CLString(L"VO-ZU"),
                       Operator::CONFIG_REMOTE, CLString(L"https://127.0.0.1:1/x"), nullptr);
        EXPECT_EQ(other.IsDefault(), isDefault);
        EXPECT_TRUE(other.HasRemoteConfiguration());
        EXPECT_EQ(Utf8(other.GetRemoteConfigurationURL()), "https://127.0.0.1:1/x");
    }
}

TEST(OperatorModelTest, DialPlanAndCalledIdsAreReplacedWhole)
{
    const auto reading = Local();
    DialPlan five;
    // The five entries are identical on purpose: the plan does not merge duplicates, so all five
    // are counted.
    for (int i = 0; i < 5; ++i)
        five.AddEntry(CLString(L"^9(.*)$"), CLString(L"\\e\\1"), DialPlan::OPTION_OUTSIDE_LINE_ONLY);
    reading->SetDialPlan(five);
    EXPECT_EQ(reading->GetDialPlanEntries().Count(), 5);
    EXPECT_TRUE(reading->SupportsOutsideAccessCode());

    // A shorter plan shows that nothing of the old one survives: the count must be 2, not 5 or 7.
    // The outside access code support must also turn false, so it follows the current plan and is
    // not remembered.
    DialPlan two;
    two.AddEntry(CLString(L"^112$"), CLString(), 0);
    two.AddEntry(CLString(L"^0900"), CLString(L"x"), DialPlan::OPTION_BLOCKED | DialPlan::OPTION_NO_HISTORY);
    reading->SetDialPlan(two);
    ASSERT_EQ(reading->GetDialPlanEntries().Count(), 2);
    EXPECT_EQ(Utf8(&reading->GetDialPlanEntries().Get(1)->matchPattern), "^0900");
    // The two option flags combine to the bit mask 5, and the entry returns it unchanged. Index 1
    // is the second entry added, so order is kept as well.
    EXPECT_EQ(reading->GetDialPlanEntries().Get(1)->options, 5u);
    EXPECT_FALSE(reading->SupportsOutsideAccessCode());

    ClidMapping mapping;
    mapping.AddEntry(CLString(L"^1$"), CLString(L"\\1"), 3, CLString(), CLString(), CLString(L"d"),
                     CLString(L"a"));
    reading->SetClidMapping(mapping);
    // Both the operator and this copy are filled before the second entry is added to the source.
    // Each must still hold one entry afterwards, so neither shares its list with the original
    // mapping.
    ClidMapping copy(mapping);
    mapping.AddEntry(CLString(L"^2$"), CLString(), 0, CLString(), CLString(), CLString(), CLString());
    ASSERT_EQ(reading->GetClidMappingEntries().Count(), 1);
    EXPECT_EQ(copy.GetEntries().Count(), 1);
    EXPECT_EQ(Utf8(&reading->GetClidMappingEntries().Get(0)->descriptionArgument), "a");
}

// Known ids select a country code and a national prefix. The match is case-sensitive: "KV-UK"
// gives 44, while "kv-uk" falls back to 990 just as an empty id does. The international prefix is
// 00 in all cases.
TEST(OperatorModelTest, PhoneNumberComparatorByExactId)
{
    struct Case
    {
        const wchar_t* id;
        const char* countryCode;
        const char* nationalPrefix;
    } cases[] = {
        {L"ZO-RU", "351", ""}, {L"KV-UK", "44", "0"}, {L"VO-ZU", "39", ""},
        {L"KV-ES", "34", ""},  {L"kv-uk", "990", ""}, {L"", "990", ""},
    };
    for (const Case& c : cases)
    {
        // The operator is a temporary that is destroyed at the end of this statement, so the
        // comparator has to be held by value.
        const PhoneNumberComparator comparator = Local(c.id)->GetPhoneNumberComparator();
        EXPECT_EQ(Utf8(&comparator.countryCode), c.countryCode);
        EXPECT_EQ(Utf8(&comparator.nationalPrefix), c.nationalPrefix);
        EXPECT_EQ(Utf8(&comparator.internationalPrefix), "00");
    }
}

// The two objects differ only in their last argument, the local flag, and must compare equal.
// Equal objects also need equal hash codes, or hashed lookups would miss them.
TEST(OperatorModelTest, LdapConfigEqualityLeavesTheLocalFlagOut)
{
    const LDAPConfig local(CLString(L"h"), CLInteger(389), CLString(L"u"), CLString(L"p"), CLBoolean(false),
                           CLBoolean(true));
    const LDAPConfig remote(CLString(L"h"), CLInteger(389), CLString(L"u"), CLString(L"p"), CLBoolean(false),
                            CLBoolean(false));
    EXPECT_TRUE(local == remote);
    EXPECT_EQ(local.HashCode(), remote.HashCode());
    LDAPConfig secure(local);
    secure.setSecure(CLBoolean(true));
    EXPECT_FALSE(local == secure);
    LDAPConfig otherPort(local);
    otherPort.setPort(CLInteger(636));
    EXPECT_FALSE(local == otherPort);
    // Comparing with an object of another class gives false, even though the text matches the host
    // name.
    EXPECT_FALSE(local == CLString(L"h"));
    EXPECT_TRUE(local.isValid());
    // A default object already has port 389 and the local flag, yet it is not valid; those two
    // alone are not enough for a local configuration.
    EXPECT_FALSE(LDAPConfig().isValid());
    EXPECT_EQ(LDAPConfig().getPort().Value(), 389);
    EXPECT_TRUE(static_cast<bool>(LDAPConfig().isLocalCfg()));
}

TEST(OperatorModelTest, OperatorEventCarriesItsKind)
{
    EXPECT_EQ(OperatorEvent(OperatorEvent::OPERATOR_CHANGED).GetEvent(), OperatorEvent::OPERATOR_CHANGED);
    // Storing the event as a plain CommunicatorEvent drops the derived type, so kind and event
    // type must survive in the base part. The static GetEvent reads the kind back from there.
    const CommunicatorEvent copy = OperatorEvent(OperatorEvent::OPERATOR_SET);
    EXPECT_EQ(OperatorEvent::GetEvent(copy), OperatorEvent::OPERATOR_SET);
    EXPECT_TRUE(copy.GetType() == OperatorEvent::EventType);
}

} // namespace
