#include "ContactAttributeManager.h"

#include "LoggerFacade.h"

namespace
{
LoggerFacade logger(L"ContactAttributeManager");

CLString FromQString(const QString& text)
{
    return CLString(text.toStdWString().c_str());
}
} // namespace

const CLString ContactAttributeManager::m_strEmpty;

void ContactAttributeManager::AliasPriorityList::setAttribute(const QString& attribute, int priority)
{
    m_attributes.remove(priority);
    m_attributes.insert(priority, attribute);
}

bool ContactAttributeManager::AliasPriorityList::getOrderedAttribs(CLList<CLString>& out) const
{
    for (const QString& attribute : m_attributes)
        out.Add(new CLString(FromQString(attribute)));
    return !out.IsEmpty();
}

ContactAttributeManager::ContactAttributeManager() = default;

ContactAttributeManager::~ContactAttributeManager() = default;

bool ContactAttributeManager::addAttribute(const CLString& definition,
                                           ContactAttributeDef::ContactAttributeType type)
{
    CLString name = definition;
    CLString attribute = definition;
    CLString regex;
    CLString replacement;
    if (definition.StartsWith(L'~') && definition.Length() >= 2)
    {
        CLList<CLString> parts;
        definition.GetSubString(2, definition.Length() - 2).Split(parts, definition.CharAt(1UL));
        switch (parts.Count())
        {
        case 2:
            name = *parts.Get(0);
            attribute = *parts.Get(1);
            break;
        case 3:
            name = *parts.Get(0);
            attribute = *parts.Get(0);
            regex = *parts.Get(1);
            replacement = *parts.Get(2);
            break;
        case 4:
            name = *parts.Get(0);
            attribute = *parts.Get(1);
            regex = *parts.Get(2);
            replacement = *parts.Get(3);
            break;
        default:
            logger.Error("addAttribute",
                         CLString::Format(L"Cannot add attribute ('%s invalid)!", definition.ToUnicode()));
            return false;
        }
    }
    if (Find(name) != nullptr)
    {
        logger.Error("addAttribute", CLString::Format(L"Cannot add attribute ('%s' already exists)!",
                                                      definition.ToUnicode()));
        return false;
    }
    m_attributes.Add(new ContactAttributeDef(name, attribute, type, regex, replacement));
    logger.Trace("addAttribute", CLString::Format(L"Attribute '%s' added to repository with type %d!",
                                                  definition.ToUnicode(), static_cast<int>(type)));
    return true;
}

const ContactAttributeDef* ContactAttributeManager::Find(const CLString& name) const
{
    for (const ContactAttributeDef* definition : m_attributes)
    {
        if (definition->name == name)
            return definition;
    }
    return nullptr;
}

bool ContactAttributeManager::containsAttribute(const CLString& name) const
{
    return Find(name) != nullptr;
}

int ContactAttributeManager::getAttributeType(const CLString& name) const
{
    const ContactAttributeDef* definition = Find(name);
    if (definition == nullptr)
    {
        logger.Trace("getAttributeType",
                     CLString::Format(L"Attribute %s not found, returning type %d", name.ToUnicode(), -1));
        return -1;
    }
    return definition->type;
}

bool ContactAttributeManager::getAttribute(const CLString& name, ContactAttributeDef& out) const
{
    const ContactAttributeDef* definition = Find(name);
    if (definition == nullptr)
    {
        logger.Trace("getAttribute", CLString::Format(L"Attribute '%s not found!", name.ToUnicode()));
        return false;
    }
    out = *definition;
    return true;
}

void ContactAttributeManager::getAttributeNames(CLList<CLString>& out) const
{
    for (const ContactAttributeDef* definition : m_attributes)
        out.Add(new CLString(definition->name));
}

void ContactAttributeManager::setAttributeTranslation(const CLString& alias, const CLString& attribute,
                                                      const CLInteger& priority)
{
    AliasPriorityList* list = m_aliases.Get(alias);
    if (list == nullptr)
    {
        list = new AliasPriorityList;
        m_aliases.Put(alias, list);
    }
    list->setAttribute(attribute.ToQString(), priority.Value());
}

void ContactAttributeManager::unsetAttributeTranslation(const CLString& alias)
{
    delete m_aliases.Remove(alias);
}

CLString ContactAttributeManager::translateAlias(const CLString& alias) const
{
    const AliasPriorityList* list = m_aliases.Get(alias);
    if (list == nullptr || list->count() == 0)
        return m_strEmpty;
    return FromQString(list->first());
}

bool ContactAttributeManager::getAliasPriorityList(const CLString& alias, CLList<CLString>& out) const
{
    const AliasPriorityList* list = m_aliases.Get(alias);
    if (list == nullptr)
        return false;
    list->getOrderedAttribs(out);
    return true;
}

int ContactAttributeManager::countAliasList(const CLString& alias) const
{
    const AliasPriorityList* list = m_aliases.Get(alias);
    return list != nullptr ? list->count() : 0;
}

void ContactAttributeManager::printTranslationTable() const
{
    logger.Trace("printTranslationTable", CLString(L"Alias Table"));
    for (const CLString* alias : m_aliases.GetKeys())
        logger.Trace("printTranslationTable",
                     CLString::Format(L"%s \t > %s", alias->ToUnicode(), translateAlias(*alias).ToUnicode()));
}

CLString ContactAttributeManager::Resolve(const CLString& name) const
{
    const CLString translated = translateAlias(name);
    return translated.IsEmpty() ? name : translated;
}

bool ContactAttributeManager::ResolvePhone(const CLString& attribute, const char* method,
                                           const wchar_t* refusal, CLString& resolved) const
{
    resolved = Resolve(attribute);
    const ContactAttributeDef* definition = Find(resolved);
    if (definition != nullptr && definition->type == ContactAttributeDef::ATTRIBUTE_PHONE)
        return true;
    logger.Warning(method, CLString::Format(refusal, resolved.ToUnicode()));
    return false;
}

bool ContactAttributeManager::isPhoneCapable(const CLString& attribute, PhoneCapabilities capability) const
{
    CLString resolved;
    if (!ResolvePhone(attribute, "isPhoneCapable", L"Attribute %s is not of Phone type!", resolved))
        return false;
    const CLList<CLInteger>* capabilities = m_capabilities.Get(resolved);
    if (capabilities == nullptr)
        return false;
    for (const CLInteger* present : *capabilities)
    {
        if (present->Value() == capability)
            return true;
    }
    return false;
}

bool ContactAttributeManager::getPhoneCapabilities(const CLString& attribute, CLList<CLInteger>& out) const
{
    CLString resolved;
    if (!ResolvePhone(attribute, "getPhoneCapabilities", L"Attribute %s is not of Phone type!", resolved))
        return false;
    const CLList<CLInteger>* capabilities = m_capabilities.Get(resolved);
    if (capabilities == nullptr)
        return false;
    for (const CLInteger* present : *capabilities)
        out.Add(new CLInteger(*present));
    return true;
}

bool ContactAttributeManager::addPhoneCapability(const CLString& attribute, PhoneCapabilities capability)
{
    CLString resolved;
    if (!ResolvePhone(attribute, "addPhoneCapability", L"Unable to set %s Phone capability!", resolved))
        return false;
    CLList<CLInteger>* capabilities = m_capabilities.Get(resolved);
    if (capabilities == nullptr)
    {
        capabilities = new CLList<CLInteger>;
        m_capabilities.Put(resolved, capabilities);
    }
    for (const CLInteger* present : *capabilities)
    {
        if (present->Value() == capability)
            return false;
    }
    capabilities->Add(new CLInteger(capability));
    return true;
}

bool ContactAttributeManager::removePhoneCapability(const CLString& attribute, PhoneCapabilities capability)
{
    CLString resolved;
    if (!ResolvePhone(attribute, "removePhoneCapability", L"Unable to set %s Phone capability!", resolved))
        return false;
    CLList<CLInteger>* capabilities = m_capabilities.Get(resolved);
    if (capabilities == nullptr)
        return false;
    CLListIterator<CLInteger> position(*capabilities);
    while (position.HasNext())
    {
        if (position.Next()->Value() == capability)
        {
            capabilities->Delete(position);
            if (capabilities->IsEmpty())
                delete m_capabilities.Remove(resolved);
            return true;
        }
    }
    return false;
}
