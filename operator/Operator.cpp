#include "Operator.h"

#include "ContactRepository.h"
#include "LDAPConfig.h"
#include "LDAPContactRepository.h"
#include "LoggerFacade.h"

namespace
{
LoggerFacade logger(L"Operator");

void Trace(const wchar_t* format, const CLString& value)
{
    logger.Trace("SetProperty", CLString::Format(format, value.ToUnicode()));
}
} // namespace

class OperatorImpl
{
public:
    explicit OperatorImpl(Communicator* communicator) : m_communicator(communicator) {}
    // The repository map deletes the repositories it holds.
    ~OperatorImpl()
    {
        delete m_repository;
        delete m_server;
    }

    void Store(int key, const CLString& value) { m_properties.Put(CLInteger(key), new CLString(value)); }
    const CLFixedString* Text(int key) const { return m_properties.Get(CLInteger(key)); }

    LDAPConfig& Server()
    {
        if (m_server == nullptr)
            m_server = new LDAPConfig;
        return *m_server;
    }

    // The repository being read, started from the server block; null (with the error) without
    // either.
    LDAPContactRepository* Repository(const wchar_t* error)
    {
        if (m_repository == nullptr && m_server != nullptr)
            m_repository = new LDAPContactRepository(*m_server, m_communicator);
        if (m_repository == nullptr)
            logger.Error("SetProperty", CLString(error));
        return m_repository;
    }

    // The repository being read; no new one is started.
    LDAPContactRepository* ExistingRepository()
    {
        if (m_repository == nullptr)
            logger.Error("SetProperty", CLString(L"Invalid config"));
        return m_repository;
    }

    void CommitRepository()
    {
        logger.Trace("SetProperty", CLString(L"LDAP repository tag"));
        if (m_repository == nullptr)
            return;
        if (m_repository->isValid() || !static_cast<bool>(m_repository->isLocalCfg()))
        {
            const CLString name = m_repository->getRepositoryName();
            if (m_repositories.Get(name) != nullptr)
            {
                logger.Warning("SetProperty", CLString(L"Repository reference already exists!"));
                delete m_repository;
            }
            else
            {
                m_repositories.Put(name, m_repository);
            }
        }
        else
        {
            logger.Warning("SetProperty", CLString(L"Invalid LDAP Repository config!"));
            delete m_repository;
        }
        m_repository = nullptr;
    }

    Communicator* m_communicator;
    CLGenericHashMap<CLInteger, CLString> m_properties{16, 0.75f};
    Operator::ConfigType m_type = Operator::CONFIG_LOCAL;
    CLList<CLString> m_codecs;
    DialPlan m_dialPlan;
    ClidMapping m_clidMapping;
    LDAPConfig* m_server = nullptr;
    LDAPContactRepository* m_repository = nullptr;
    CLGenericHashMap<CLString, ContactRepository> m_repositories{16, 0.75f};
};

Operator::Operator(const CLString& name, const CLString& isDefault, const CLString& language,
                   const CLString& id, ConfigType type, Communicator* communicator)
    : m_impl(new OperatorImpl(communicator))
{
    m_impl->Store(KEY_NAME, name);
    m_impl->Store(KEY_DEFAULT, isDefault);
    m_impl->Store(KEY_LANGUAGE, language);
    m_impl->Store(KEY_ID, id);
    m_impl->m_type = type;
}

Operator::Operator(const CLString& name, const CLString& isDefault, const CLString& language,
                   const CLString& id, ConfigType type, const CLString& remoteConfigurationUrl,
                   Communicator* communicator)
    : Operator(name, isDefault, language, id, type, communicator)
{
    m_impl->Store(KEY_REMOTE_CONFIGURATION_URL, remoteConfigurationUrl);
}

Operator::~Operator()
{
    delete m_impl;
}

const CLFixedString* Operator::GetName() const
{
    return m_impl->Text(KEY_NAME);
}

const CLFixedString* Operator::GetId() const
{
    return m_impl->Text(KEY_ID);
}

const CLFixedString* Operator::GetLanguage() const
{
    return m_impl->Text(KEY_LANGUAGE);
}

const CLFixedString* Operator::GetEula() const
{
    return m_impl->Text(KEY_EULA);
}

const CLFixedString* Operator::GetRemoteConfigurationURL() const
{
    return m_impl->Text(KEY_REMOTE_CONFIGURATION_URL);
}

bool Operator::IsDefault() const
{
    const CLFixedString* flag = m_impl->Text(KEY_DEFAULT);
    return flag != nullptr && flag->ToBool();
}

bool Operator::HasRemoteConfiguration() const
{
    return m_impl->m_type == CONFIG_REMOTE;
}

void Operator::SetProperty(Properties::Property id, const CLString& value)
{
    using P = Properties;
    LDAPContactRepository* repository = nullptr;
    switch (id)
    {
    case P::CM_PROP_SIP_AUDIO_CODECS_CODEC:
        m_impl->m_codecs.Add(new CLString(value));
        return;
    case P::CM_PROP_LDAP:
        logger.Trace("SetProperty", CLString(L"LDAP tag"));
        delete m_impl->m_server;
        m_impl->m_server = nullptr;
        return;
    case P::CM_PROP_LDAP_CONFIG_SOURCE:
        Trace(L"LDAP config source attr: %s", value);
        m_impl->Server().setIsLocalCfg(CLBoolean(!value.Equals(L"remote", true)));
        return;
    case P::CM_PROP_LDAP_SERVER_ADDRESS:
        Trace(L"LDAP server address attr: %s", value);
        m_impl->Server().setHostname(value);
        return;
    case P::CM_PROP_LDAP_SERVER_PORT:
        Trace(L"LDAP server port attr: %s", value);
        m_impl->Server().setPort(CLInteger(value.ToInt()));
        return;
    case P::CM_PROP_LDAP_SERVER_SECURE:
        Trace(L"LDAP server ecure attr: %s", value);
        m_impl->Server().setSecure(CLBoolean(value.ToBool()));
        return;
    case P::CM_PROP_LDAP_SERVER_USER_DN:
        Trace(L"LDAP server user attr: %s", value);
        m_impl->Server().setUserDN(value);
        return;
    case P::CM_PROP_LDAP_SERVER_PASSWD:
        m_impl->Server().setPasswd(value);
        return;
    case P::CM_PROP_LDAP_REPOSITORY:
        m_impl->CommitRepository();
        return;
    case P::CM_PROP_LDAP_REPOSITORY_NAME:
        if ((repository = m_impl->Repository(L"Invalid config for LDAP Repository name")) == nullptr)
            return;
        Trace(L"LDAP Repository name attr: %s", value);
        repository->setRepositoryName(value);
        return;
    case P::CM_PROP_LDAP_REPOSITORY_BASE_DN:
        if ((repository = m_impl->Repository(L"Invalid config for LDAP base dn")) == nullptr)
            return;
        Trace(L"LDAP base dn attr: %s", value);
        repository->setBaseDN(value);
        return;
    case P::CM_PROP_LDAP_REPOSITORY_SEARCH_FILTER:
        if ((repository = m_impl->Repository(L"Invalid config for LDAP search filter")) == nullptr)
            return;
        Trace(L"LDAP search filter attr: %s", value);
        repository->setSearchFilter(value);
        return;
    case P::CM_PROP_LDAP_REPOSITORY_SEARCH_LIMIT:
        if ((repository = m_impl->Repository(L"Invalid config for LDAP search limit")) == nullptr)
            return;
        Trace(L"LDAP search limit attr: %s", value);
        repository->setSearchLimit(static_cast<std::uint32_t>(value.ToInt()));
        return;
    case P::CM_PROP_LDAP_REPOSITORY_UPDATE_ATTRIBUTE:
    {
        if ((repository = m_impl->Repository(L"Invalid config for LDAP Repository update attribute")) ==
            nullptr)
            return;
        Trace(L"LDAP Repository update attribute attr: %s", value);
        const int blank = value.IndexOf(L' ');
        if (blank > 0)
        {
            repository->setUpdateQueryFilter(value.GetSubString(blank + 1, value.Length() - blank - 1));
            repository->setUpdateAttributeName(value.GetSubString(0, blank));
        }
        else
        {
            repository->setUpdateAttributeName(value);
        }
        return;
    }
    case P::CM_PROP_LDAP_REPOSITORY_UPDATE_INTERVAL:
        if ((repository = m_impl->Repository(L"Invalid config for LDAP update interval")) == nullptr)
            return;
        Trace(L"LDAP Repository update interval attr: %s", value);
        repository->setUpdateInterval(static_cast<std::uint32_t>(value.ToInt()));
        return;
    case P::CM_PROP_LDAP_REPOSITORY_CACHE:
        if ((repository = m_impl->Repository(L"Invalid config for LDAP Repository cache")) == nullptr)
            return;
        Trace(L"LDAP Repository cache: %s", value);
        repository->setIsCacheable(value.ToBool());
        return;
    case P::CM_PROP_LDAP_REPOSITORY_ATTR_KEY:
        Trace(L"LDAP key attribute tag: %s", value);
        if ((repository = m_impl->ExistingRepository()) != nullptr)
            repository->setKeyAttribute(value);
        return;
    default:
        break;
    }

    struct Catalogue
    {
        Properties::Property id;
        const wchar_t* trace;
        bool attribute;
        int kind;
    };
    static const Catalogue catalogue[] = {
        {P::CM_PROP_LDAP_REPOSITORY_ATTR_IMAGE, L"LDAP image tag: %s", true,
         ContactAttributeDef::ATTRIBUTE_IMAGE},
        {P::CM_PROP_LDAP_REPOSITORY_ATTR_STRING, L"LDAP string tag: %s", true,
         ContactAttributeDef::ATTRIBUTE_STRING},
        {P::CM_PROP_LDAP_REPOSITORY_ATTR_PHONE, L"LDAP phone tag: %s", true,
         ContactAttributeDef::ATTRIBUTE_PHONE},
        {P::CM_PROP_LDAP_REPOSITORY_ATTR_EMAIL, L"LDAP email tag: %s", true,
         ContactAttributeDef::ATTRIBUTE_EMAIL},
        {P::CM_PROP_LDAP_REPOSITORY_ATTR_INTEGER, L"LDAP integer tag: %s", true,
         ContactAttributeDef::ATTRIBUTE_INTEGER},
        {P::CM_PROP_LDAP_REPOSITORY_CAPS_SMS, L"LDAP SMS capable attribute: %s", false,
         ContactAttributeManager::CAPABILITY_SMS},
        {P::CM_PROP_LDAP_REPOSITORY_CAPS_PRESENCE, L"LDAP Presence capable attribute: %s", false,
         ContactAttributeManager::CAPABILITY_PRESENCE},
        {P::CM_PROP_LDAP_REPOSITORY_CAPS_VOICEMAIL, L"LDAP Voicemail capable attribute: %s", false,
         ContactAttributeManager::CAPABILITY_VOICEMAIL},
    };
    for (const Catalogue& entry : catalogue)
    {
        if (entry.id != id)
            continue;
        Trace(entry.trace, value);
        if ((repository = m_impl->ExistingRepository()) == nullptr)
            return;
        if (entry.attribute)
            repository->addAttribute(value,
                                     static_cast<ContactAttributeDef::ContactAttributeType>(entry.kind));
        else
            repository->addPhoneCapability(
                value, static_cast<ContactAttributeManager::PhoneCapabilities>(entry.kind));
        return;
    }
    m_impl->Store(id, value);
}

const Operator::PropertyMap& Operator::GetConfiguration() const
{
    return m_impl->m_properties;
}

void Operator::SetAudioCodecList(const CLList<CLString>& codecs)
{
    m_impl->m_codecs.Clear();
    for (const CLString* codec : codecs)
        m_impl->m_codecs.Add(new CLString(*codec));
}

const CLList<CLString>& Operator::GetOperatorAudioCodecs() const
{
    return m_impl->m_codecs;
}

void Operator::SetDialPlan(const DialPlan& dialPlan)
{
    m_impl->m_dialPlan = dialPlan;
}

const CLList<DialPlan::Entry>& Operator::GetDialPlanEntries() const
{
    return m_impl->m_dialPlan.GetEntries();
}

void Operator::SetClidMapping(const ClidMapping& mapping)
{
    m_impl->m_clidMapping = mapping;
}

const CLList<ClidMapping::Entry>& Operator::GetClidMappingEntries() const
{
    return m_impl->m_clidMapping.GetEntries();
}

const CLList<ContactRepository>& Operator::GetRepositories() const
{
    return m_impl->m_repositories.GetValues();
}

PhoneNumberComparator Operator::GetPhoneNumberComparator() const
{
    struct Row
    {
        const wchar_t* id;
        const wchar_t* countryCode;
        const wchar_t* nationalPrefix;
    };
    static const Row rows[] = {
        {L"ZO-RU", L"351", L""},
        {L"KV-UK", L"44", L"0"},
        {L"VO-ZU", L"39", L""},
        {L"KV-ES", L"34", L""},
    };
    PhoneNumberComparator comparator{CLString(L"990"), CLString(), CLString(L"00")};
    const CLFixedString* id = GetId();
    for (const Row& row : rows)
    {
        if (id != nullptr && *id == row.id)
        {
            comparator.countryCode = row.countryCode;
            comparator.nationalPrefix = row.nationalPrefix;
        }
    }
    return comparator;
}

bool Operator::SupportsOutsideAccessCode() const
{
    for (const DialPlan::Entry* entry : m_impl->m_dialPlan.GetEntries())
    {
        if (!entry->replacement.IsEmpty() && entry->replacement.IndexOf(L"\\e") >= 0)
            return true;
    }
    return false;
}
