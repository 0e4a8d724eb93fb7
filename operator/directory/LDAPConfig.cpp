#include "LDAPConfig.h"

#include <cstdint>
#include <utility>

LDAPConfig::LDAPConfig() = default;

LDAPConfig::LDAPConfig(const LDAPConfig& other) = default;

LDAPConfig::LDAPConfig(CLString hostname, CLInteger port, CLString userDN, CLString passwd, CLBoolean secure,
                       CLBoolean localCfg)
    : m_hostname(hostname), m_port(port), m_userDN(userDN), m_passwd(passwd), m_secure(secure),
      m_localCfg(localCfg)
{
}

LDAPConfig::~LDAPConfig() = default;

bool LDAPConfig::operator==(const CLObject& other) const
{
    const auto* config = dynamic_cast<const LDAPConfig*>(&other);
    if (config == nullptr)
        return false;
    return m_hostname == config->m_hostname && m_userDN == config->m_userDN && m_passwd == config->m_passwd &&
           m_port.Value() == config->m_port.Value() &&
           static_cast<bool>(m_secure) == static_cast<bool>(config->m_secure);
}

int LDAPConfig::HashCode() const
{
    std::uint32_t sum = static_cast<std::uint32_t>(m_hostname.HashCode());
    sum += static_cast<std::uint32_t>(m_port.HashCode());
    sum += static_cast<std::uint32_t>(m_userDN.HashCode());
    sum += static_cast<std::uint32_t>(m_passwd.HashCode());
    sum += static_cast<std::uint32_t>(m_secure.HashCode());
    return static_cast<int>(sum);
}

bool LDAPConfig::isValid() const
{
    return !m_hostname.IsEmpty() && m_port.Value() > 0;
}
