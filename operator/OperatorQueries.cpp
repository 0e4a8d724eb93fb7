// The operator service's queries: the operator list, the current operator, the operator for a
// language or the system locale, and the terms and help documents by language.
#include "CLList.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "PlatformLocale.h"
#include "XmlParserHelper.h"

#include <QFileInfo>

namespace
{
const wchar_t* const APP_DATA_PLACEHOLDER = L"${AppDataDir}";
const wchar_t* const LANGUAGE_PLACEHOLDER = L"${LANGUAGE_CODE}";

bool CurrentLanguage(Communicator* communicator, CLString& language)
{
    ConfigurationManager* configuration = communicator->Configuration();
    return configuration != nullptr &&
           configuration->GetPropertyValue(Properties::CM_PROP_CURRENT_LANGUAGE, language) ==
               ConfigurationManager::RESULT_OK &&
           !language.IsEmpty();
}

bool Readable(const CLString& candidate)
{
    const QFileInfo info(candidate.ToQString());
    return info.isFile() && info.isReadable();
}
} // namespace

void OperatorManager::ListAllOperators(CLList<OperatorItem>& list) const
{
    list.Clear();
    for (const Operator* listed : m_operators)
        list.Add(new OperatorItem{CLString(listed->GetName()), GetId(listed->GetId())});
}

int OperatorManager::GetNumberOfAvailableOperators() const
{
    return m_operators.Count();
}

Operator* OperatorManager::GetOperator(OperatorId id) const
{
    for (Operator* listed : m_operators)
    {
        if (GetId(listed->GetId()) == id)
            return listed;
    }
    return nullptr;
}

Operator* OperatorManager::GetOperator(const CLString& idText) const
{
    for (Operator* listed : m_operators)
    {
        if (listed->GetId() != nullptr && *listed->GetId() == idText)
            return listed;
    }
    return nullptr;
}

bool OperatorManager::GetCurrentOperatorId(OperatorId& id) const
{
    if (m_current == nullptr)
        return false;
    id = GetId(m_current->GetId());
    return id != OPERATOR_NONE;
}

bool OperatorManager::IsCurrentOperator(OperatorId id) const
{
    return m_current != nullptr && GetId(m_current->GetId()) == id;
}

bool OperatorManager::GetCurrentOperatorName(CLString& name) const
{
    CLString stored;
    ConfigurationManager* configuration = m_communicator->Configuration();
    if (configuration == nullptr ||
        configuration->GetPropertyValue(Properties::CM_PROP_CURRENT_OPERATOR, stored) !=
            ConfigurationManager::RESULT_OK)
        return false;
    const Operator* named = GetOperator(stored);
    if (named == nullptr)
        return false;
    name = named->GetName();
    return true;
}

bool OperatorManager::GetOperatorByLanguage(const CLString& language, OperatorId& id) const
{
    id = OPERATOR_ZO_RU;
    for (const Operator* listed : m_operators)
    {
        if (listed->GetLanguage() != nullptr && *listed->GetLanguage() == language)
        {
            id = GetId(listed->GetId());
            return true;
        }
        if (listed->IsDefault())
            id = GetId(listed->GetId());
    }
    if (language.Length() == 5)
    {
        const CLString country = language.GetSubString(3, 2);
        for (const Operator* listed : m_operators)
        {
            if (listed->GetLanguage() != nullptr && listed->GetLanguage()->EndsWith(country))
            {
                id = GetId(listed->GetId());
                return true;
            }
        }
    }
    if (language.Length() < 2)
        return false;
    const CLString prefix = language.GetSubString(0, 2);
    for (const Operator* listed : m_operators)
    {
        if (listed->GetLanguage() != nullptr && listed->GetLanguage()->StartsWith(prefix))
        {
            id = GetId(listed->GetId());
            return true;
        }
    }
    return false;
}

OperatorManager::OperatorId OperatorManager::GetOperatorFromSystem(CLStatusCode* status) const
{
    const CLString locale = PlatformSystemLocale();
    if (locale.IsEmpty())
    {
        if (status != nullptr)
            *status = zel::makeCLStatusCode(zel::SC_INTERNAL_ERROR);
        return OPERATOR_NONE;
    }
    OperatorId id = OPERATOR_NONE;
    const bool found = GetOperatorByLanguage(locale, id);
    if (status != nullptr)
        *status = found ? CLStatusCode() : zel::makeCLStatusCode(zel::SC_NOT_FOUND);
    return id;
}

OperatorManager::OperatorId OperatorManager::GetOperatorFromSystem(const CLString&, CLStatusCode* status)
{
    if (status != nullptr)
        *status = zel::makeCLStatusCode(zel::SC_NOT_IMPLEMENTED);
    return OPERATOR_NONE;
}

bool OperatorManager::GetFileName(FileType type, OperatorId id, const CLString& language, CLString& name,
                                  CLString* fileType) const
{
    const Operator* chosen = GetOperator(id);
    if (chosen == nullptr)
        return false;
    CLString location;
    CLString ending;
    if (type == FILE_EULA)
    {
        const Operator::PropertyMap& values = chosen->GetConfiguration();
        if (const CLString* text = values.Get(CLInteger(Properties::CM_PROP_OTHER_SETTINGS_EULA_LOCATION)))
            location = *text;
        if (const CLString* text = values.Get(CLInteger(Properties::CM_PROP_OTHER_SETTINGS_EULA_TYPE)))
            ending = *text;
    }
    else if (type == FILE_HELP)
    {
        if (ConfigurationManager* configuration = m_communicator->Configuration())
        {
            configuration->GetPropertyValue(Properties::CM_PROP_OTHER_SETTINGS_HELP_LOCATION, location);
            configuration->GetPropertyValue(Properties::CM_PROP_OTHER_SETTINGS_HELP_TYPE, ending);
        }
    }
    else
    {
        return false;
    }
    if (fileType != nullptr)
        *fileType = ending;
    if (ending == L"url")
    {
        name = location;
        return !name.IsEmpty();
    }
    if (location.IsEmpty())
        return false;
    if (location.StartsWith(APP_DATA_PLACEHOLDER, true))
    {
        const CLString tail = location.GetSubString(13, location.Length() - 13);
        location = XmlParserHelper::Text(m_communicator->GetAppDataPath().ToQStringFromUtf8());
        location.Append(tail);
    }
    const int placeholder = location.IndexOf(LANGUAGE_PLACEHOLDER);
    if (!language.IsEmpty() && placeholder > 0)
    {
        const unsigned long length = CLFixedString::CharLength(LANGUAGE_PLACEHOLDER);
        CLString replaced = location.GetSubString(0, static_cast<unsigned long>(placeholder));
        replaced.Append(language);
        replaced.Append(
            location.GetSubString(placeholder + length, location.Length() - placeholder - length));
        location = replaced;
    }
    CLString stem = location;
    name.Empty();
    while (true)
    {
        CLString candidate = stem;
        candidate.Append(ending);
        if (Readable(candidate))
        {
            name = candidate;
            break;
        }
        const int underscore = stem.LastIndexOf(L"_");
        const int dot = stem.LastIndexOf(L".");
        const int cut = underscore > dot ? underscore : dot;
        if (cut <= 0)
            break;
        stem.SubString(0, static_cast<unsigned long>(cut));
    }
    return !name.IsEmpty();
}

bool OperatorManager::GetFileName(FileType type, OperatorId id, CLString& name, CLString* fileType) const
{
    CLString language;
    return CurrentLanguage(m_communicator, language) && GetFileName(type, id, language, name, fileType);
}

bool OperatorManager::GetFileName(FileType type, CLString& name, CLString* fileType) const
{
    if (m_current == nullptr)
        return false;
    return GetFileName(type, GetId(m_current->GetId()), name, fileType);
}

bool OperatorManager::GetHelpFileName(CLString& name, CLString* fileType) const
{
    return GetFileName(FILE_HELP, name, fileType);
}

bool OperatorManager::GetEulaFileName(CLString& name, OperatorId id, const CLString& language) const
{
    if (language.IsEmpty())
        return GetFileName(FILE_EULA, id, name, nullptr);
    return GetFileName(FILE_EULA, id, language, name, nullptr);
}

bool OperatorManager::GetEulaFileName(CLString& name, const CLString& language) const
{
    if (m_current == nullptr)
        return false;
    return GetEulaFileName(name, GetId(m_current->GetId()), language);
}

int OperatorManager::Compare(const Operator* first, const Operator* second)
{
    return CLString(first->GetName()).Compare(CLString(second->GetName()));
}

bool OperatorManager::SetCurrentOperatorAudioCodecList(const CLList<CLString>& codecs)
{
    if (m_current == nullptr)
        return false;
    m_current->SetAudioCodecList(codecs);
    return true;
}

bool OperatorManager::GetCurrentOperatorAudioCodecList(CLList<CLString>& codecs) const
{
    if (m_current == nullptr)
        return false;
    for (const CLString* codec : m_current->GetOperatorAudioCodecs())
        codecs.Add(new CLString(*codec));
    return true;
}

bool OperatorManager::SetCurrentOperatorDialPlan(const DialPlan& dialPlan)
{
    if (m_current == nullptr)
        return false;
    m_current->SetDialPlan(dialPlan);
    return true;
}

bool OperatorManager::SetCurrentOperatorClidMapping(const ClidMapping& mapping)
{
    if (m_current == nullptr)
        return false;
    m_current->SetClidMapping(mapping);
    return true;
}
