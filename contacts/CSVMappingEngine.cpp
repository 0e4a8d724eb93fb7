#include "CSVMappingEngine.h"

void CSVMappingEngine::AddOriginalFields(const CLList<CLString>& names)
{
    Add(names, m_original);
}

void CSVMappingEngine::AddFinalFields(const CLList<CLString>& names)
{
    Add(names, m_final);
    while (m_mapping.size() < m_final.Count())
        m_mapping.append(QList<int>());
}

void CSVMappingEngine::Add(const CLList<CLString>& from, CLList<CLString>& to)
{
    for (const CLString* name : from)
        to.Add(new CLString(*name));
}

bool CSVMappingEngine::Map(const CLString& name, int final, bool replace, int position)
{
    int index = 0;
    for (const CLString* original : m_original)
    {
        if (original->Equals(name, true))
        {
            Map(index, final, replace, position);
            return true;
        }
        ++index;
    }
    return false;
}

void CSVMappingEngine::Map(int original, int final, bool replace, int position)
{
    if (final < 0 || final >= m_mapping.size())
        return;
    if (replace)
        MapRemove(final, true);
    QList<int>& entry = m_mapping[final];
    if (entry.contains(original))
        return;
    if (position == -1)
        entry.append(original);
    else if (position >= 0 && position <= entry.size())
        entry.insert(position, original);
}

void CSVMappingEngine::MapRemove(int final, bool keepSlot)
{
    if (final < 0 || final >= m_mapping.size())
        return;
    if (keepSlot)
        m_mapping[final].clear();
    else
        m_mapping.removeAt(final);
}

void CSVMappingEngine::ClearMapping(bool keepSlots)
{
    if (!keepSlots)
    {
        m_mapping.clear();
        return;
    }
    for (QList<int>& entry : m_mapping)
        entry.clear();
}

bool CSVMappingEngine::IsEmptyMapping() const
{
    for (const QList<int>& entry : m_mapping)
        if (!entry.isEmpty())
            return false;
    return true;
}

void CSVMappingEngine::RemoveFromOriginal(int index)
{
    if (index < 0 || index >= m_original.Count())
        return;
    CLString* name = m_original.Get(index);
    m_original.RemoveAt(index);
    delete name;
}

void CSVMappingEngine::ClearOriginal()
{
    m_original.Clear();
}

void CSVMappingEngine::RemoveFromFinal(int index)
{
    if (index >= 0 && index < m_final.Count())
    {
        CLString* name = m_final.Get(index);
        m_final.RemoveAt(index);
        delete name;
    }
    if (index >= 0 && index < m_mapping.size())
        m_mapping.removeAt(index);
}

void CSVMappingEngine::ClearFinal()
{
    m_final.Clear();
}

CLString* CSVMappingEngine::GetFromOriginal(int index) const
{
    return index >= 0 && index < m_original.Count() ? m_original.Get(index) : nullptr;
}

CLString* CSVMappingEngine::GetFromFinal(int index) const
{
    return index >= 0 && index < m_final.Count() ? m_final.Get(index) : nullptr;
}

void CSVMappingEngine::GetFromMap(int final, CLList<CLString>& names) const
{
    const QList<int>* entry = GetFromMap(final);
    if (entry == nullptr)
        return;
    for (int original : *entry)
    {
        const CLString* name = GetFromOriginal(original);
        if (name != nullptr)
            names.Add(new CLString(*name));
    }
}

const QList<int>* CSVMappingEngine::GetFromMap(int final) const
{
    return final >= 0 && final < m_mapping.size() ? &m_mapping.at(final) : nullptr;
}

void CSVMappingEngine::Duplicate(CSVMappingEngine& target) const
{
    target.AddOriginalFields(m_original);
    target.AddFinalFields(m_final);
    for (int final = 0; final < m_mapping.size(); ++final)
    {
        const QList<int>& entry = m_mapping.at(final);
        for (int position = 0; position < entry.size(); ++position)
            target.Map(entry.at(position), final, false, position);
    }
}
