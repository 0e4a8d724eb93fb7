#pragma once

#include "CLFixedString.h"
#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLString.h"
#include "ClidMapping.h"
#include "DialPlan.h"
#include "PhoneNumberComparator.h"
#include "Properties.h"

class Communicator;
class ContactRepository;
class OperatorImpl;

// The configuration of one operating company as the operator file and the remote settings give
// it: name, id text, language, default flag, local or remote configuration, its property values,
// audio codecs, dial plan, called-ids mapping and the directory repositories of its LDAP block.
// Built on the thread that initialises the Communicator; no lock.
class Operator
{
public:
    enum ConfigType
    {
        CONFIG_LOCAL = 0,
        CONFIG_REMOTE = 1,
    };

    // The operator's own keys of the property map, above every property id.
    enum Key
    {
        KEY_NAME = 259,
        KEY_ID = 260,
        KEY_LANGUAGE = 261,
        KEY_REMOTE_CONFIGURATION_URL = 265,
        KEY_EULA = 266,
        KEY_DEFAULT = 267,
    };

    using PropertyMap = CLGenericHashMap<CLInteger, CLString>;

    Operator(const CLString& name, const CLString& isDefault, const CLString& language, const CLString& id,
             ConfigType type, Communicator* communicator);
    Operator(const CLString& name, const CLString& isDefault, const CLString& language, const CLString& id,
             ConfigType type, const CLString& remoteConfigurationUrl, Communicator* communicator);
    ~Operator();
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    // The stored texts; null when the key holds nothing.
    const CLFixedString* GetName() const;
    const CLFixedString* GetId() const;
    const CLFixedString* GetLanguage() const;
    const CLFixedString* GetEula() const;
    const CLFixedString* GetRemoteConfigurationURL() const;
    // The default flag's text is "true" in any letter case.
    bool IsDefault() const;
    bool HasRemoteConfiguration() const;

    // Stores one value from the operator file, or applies it to the LDAP server block and the
    // directory repository being read; never fails towards the caller.
    void SetProperty(Properties::Property id, const CLString& value);
    const PropertyMap& GetConfiguration() const;

    void SetAudioCodecList(const CLList<CLString>& codecs);
    const CLList<CLString>& GetOperatorAudioCodecs() const;
    void SetDialPlan(const DialPlan& dialPlan);
    const CLList<DialPlan::Entry>& GetDialPlanEntries() const;
    void SetClidMapping(const ClidMapping& mapping);
    const CLList<ClidMapping::Entry>& GetClidMappingEntries() const;

    // The repositories, owned by the operator, in map order.
    const CLList<ContactRepository>& GetRepositories() const;
    PhoneNumberComparator GetPhoneNumberComparator() const;
    // Some dial-plan replacement holds "\e".
    bool SupportsOutsideAccessCode() const;

private:
    OperatorImpl* m_impl;
};
