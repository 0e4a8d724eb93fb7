#pragma once

#include "CLBoolean.h"
#include "CLInteger.h"
#include "CLObject.h"
#include "CLString.h"

// The settings of one LDAP server: host name, port (389), bind user DN and password, the secure
// flag (LDAPS) and whether the settings come from the local configuration (true) or from the
// account information at login (false). Equality and hash leave the local flag out.
class LDAPConfig : public CLObject
{
public:
    LDAPConfig();
    LDAPConfig(const LDAPConfig& other);
    LDAPConfig(CLString hostname, CLInteger port, CLString userDN, CLString passwd, CLBoolean secure,
               CLBoolean localCfg);
    LDAPConfig& operator=(const LDAPConfig& other) = default;

    bool operator==(const CLObject& other) const override;
    int HashCode() const override;
    ~LDAPConfig() override;

    const CLString& getHostname() const { return m_hostname; }
    const CLInteger& getPort() const { return m_port; }
    const CLString& getUserDN() const { return m_userDN; }
    const CLString& getPasswd() const { return m_passwd; }
    const CLBoolean& isSecure() const { return m_secure; }
    const CLBoolean& isLocalCfg() const { return m_localCfg; }

    void setHostname(const CLString& hostname) { m_hostname = hostname; }
    void setPort(const CLInteger& port) { m_port = port; }
    void setUserDN(const CLString& userDN) { m_userDN = userDN; }
    void setPasswd(const CLString& passwd) { m_passwd = passwd; }
    void setSecure(const CLBoolean& secure) { m_secure = secure; }
    void setIsLocalCfg(const CLBoolean& localCfg) { m_localCfg = localCfg; }

    // A host name and a port above 0.
    bool isValid() const;

private:
    CLString m_hostname;
    CLInteger m_port{389};
    CLString m_userDN;
    CLString m_passwd;
    CLBoolean m_secure{false};
    CLBoolean m_localCfg{true};
};
