#include "ContactRepository.h"
#include "LDAPContactRepository.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

TEST(DirectoryRepositoryTest, DefaultsAndValidity)
{
    LDAPConfig server;
    LDAPContactRepository repository(server, nullptr);
    EXPECT_EQ(repository.getSearchFilter(), L"ObjectClass=*");
    EXPECT_EQ(repository.getUpdateInterval(), 60u);
    EXPECT_EQ(repository.getSearchLimit(), 0u);
    EXPECT_FALSE(repository.isCacheable());
    EXPECT_FALSE(repository.isValid());
    repository.setRepositoryName(CLString(L"Corporate"));
    ASSERT_TRUE(repository.addAttribute(CLString(L"cn"), ContactAttributeDef::ATTRIBUTE_STRING));
    EXPECT_FALSE(repository.isValid()) << "no host yet";
    EXPECT_TRUE(repository.ContactRepository::isValid());
    repository.setHostname(CLString(L"ldap.test"));
    EXPECT_TRUE(repository.isValid());
    const ContactRepository& view = repository;
    EXPECT_TRUE(view.isValid());

    repository.setKeyAttribute(CLString(L"uid"));
    repository.setKeyAttribute(CLString());
    EXPECT_EQ(repository.getKeyAttribute(), L"uid");

    ContactRepository plain(CLString(L"Local"), nullptr);
    EXPECT_FALSE(plain.isValid());
    ASSERT_TRUE(plain.addAttribute(CLString(L"cn"), ContactAttributeDef::ATTRIBUTE_STRING));
    EXPECT_TRUE(plain.isValid());
}

TEST(DirectoryRepositoryTest, DeletedThroughEitherBase)
{
    LDAPConfig server(CLString(L"ldap.test"), CLInteger(636), CLString(L"cn=r"), CLString(L"p"),
                      CLBoolean(true), CLBoolean(false));
    ContactRepository* asRepository = new LDAPContactRepository(server, nullptr);
    EXPECT_FALSE(static_cast<bool>(dynamic_cast<LDAPConfig*>(asRepository)->isLocalCfg()));
    EXPECT_TRUE(*dynamic_cast<LDAPConfig*>(asRepository) == server);
    delete asRepository;
}

} // namespace
