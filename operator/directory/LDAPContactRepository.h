#pragma once

#include "CLString.h"
#include "ContactRepository.h"
#include "LDAPConfig.h"

#include <cstdint>

class Communicator;

// A corporate LDAP directory mirrored into a contact list: its server settings, where and how to
// search, and how often to look for changes.
class LDAPContactRepository : public LDAPConfig, public ContactRepository
{
public:
    LDAPContactRepository(const LDAPConfig& server, Communicator* communicator);
    ~LDAPContactRepository() override;

    // A host name and a valid repository.
    bool isValid() const override;

    bool isCacheable() const { return m_isCacheable; }
    void setIsCacheable(bool cacheable) { m_isCacheable = cacheable; }
    // Minutes between automatic synchronisations; 0 for none.
    std::uint32_t getUpdateInterval() const { return m_updateInterval; }
    void setUpdateInterval(std::uint32_t minutes) { m_updateInterval = minutes; }
    const CLString& getSearchFilter() const { return m_searchFilter; }
    void setSearchFilter(const CLString& filter) { m_searchFilter = filter; }
    const CLString& getBaseDN() const { return m_baseDN; }
    void setBaseDN(const CLString& baseDN) { m_baseDN = baseDN; }
    const CLString& getUpdateAttributeName() const { return m_updateAttributeName; }
    void setUpdateAttributeName(const CLString& name) { m_updateAttributeName = name; }
    const CLString& getUpdateQueryFilter() const { return m_updateQueryFilter; }
    void setUpdateQueryFilter(const CLString& filter) { m_updateQueryFilter = filter; }
    // 0 for no limit.
    std::uint32_t getSearchLimit() const { return m_searchLimit; }
    void setSearchLimit(std::uint32_t limit) { m_searchLimit = limit; }

private:
    bool m_isCacheable = false;
    std::uint32_t m_updateInterval = 60;
    CLString m_searchFilter{L"ObjectClass=*"};
    CLString m_baseDN;
    CLString m_updateAttributeName;
    CLString m_updateQueryFilter;
    std::uint32_t m_searchLimit = 0;
};
