#include "HistoryFilter.h"

#include "HistoryEntry.h"
#include "HistoryManager.h"

#include <string>

namespace
{

bool IsSet(unsigned int mask, unsigned int constant)
{
    return (mask & constant) == constant;
}

} // namespace

ListHistoryFilter::~ListHistoryFilter()
{
    m_filters.Clear();
}

void ListHistoryFilter::AddFilter(HistoryFilter* filter)
{
    if (filter != nullptr && !m_filters.Add(filter))
        delete filter;
}

void ListHistoryFilter::RemoveFilter(HistoryFilter* filter)
{
    CLListIterator<HistoryFilter> position(m_filters);
    while (HistoryFilter* held = position.Next())
    {
        if (held == filter)
        {
            m_filters.Remove(position);
            return;
        }
    }
}

bool ListHistoryFilter::ApplyFilter(const HistoryEntry& entry)
{
    for (HistoryFilter* filter : m_filters)
    {
        if (!filter->ApplyFilter(entry))
            return false;
    }
    return true;
}

CLString TextHistoryFilter::CodePoints(const CLFixedString& text)
{
    const std::wstring units = text.ToQStringFromUtf8().toStdWString();
    return CLString(units.c_str(), static_cast<unsigned long>(units.size()));
}

CLString TextHistoryFilter::Normalised(const CLFixedString& text)
{
    CLString normalised = CodePoints(text);
    normalised.ToLowerCase();
    normalised.RemoveDiacritics();
    return normalised;
}

TextHistoryFilter::TextHistoryFilter(const CLString& text) : m_text(Normalised(text)) {}

bool TextHistoryFilter::Matches(const CLFixedString& number, const CLFixedString& name) const
{
    return CodePoints(number).IndexOf(m_text.ToUnicode()) >= 0 ||
           Normalised(name).IndexOf(m_text.ToUnicode()) >= 0;
}

bool TextHistoryFilter::ApplyFilter(const HistoryEntry& entry)
{
    if (m_text.IsEmpty())
        return true;
    if (Matches(entry.GetFromNumber(), entry.GetFromName()))
        return true;
    for (const HistoryEntry::Destination* destination : entry.GetDestinations())
    {
        if (Matches(destination->GetDestinationNumber(), destination->GetDestinationName()))
            return true;
    }
    return false;
}

TypeAndStatusHistoryFilter::TypeAndStatusHistoryFilter(unsigned int typeMask, unsigned int statusMask)
    : m_typeMask(typeMask), m_statusMask(statusMask)
{
}

bool TypeAndStatusHistoryFilter::ApplyFilter(const HistoryEntry& entry)
{
    if (m_typeMask != HistoryManager::FILTER_TYPE_ALL)
    {
        const int kind = entry.GetType() & HistoryEntry::KIND_MASK;
        if (IsSet(m_typeMask, HistoryManager::FILTER_TYPE_CALLS) && kind != HistoryEntry::TYPE_CALL)
            return false;
        if (IsSet(m_typeMask, HistoryManager::FILTER_TYPE_MESSAGES) && kind != HistoryEntry::TYPE_SMS)
            return false;
        if (IsSet(m_typeMask, HistoryManager::FILTER_TYPE_OUTGOING) && entry.IsIncoming())
            return false;
        if (IsSet(m_typeMask, HistoryManager::FILTER_TYPE_INCOMING) && !entry.IsIncoming())
            return false;
        if (IsSet(m_typeMask, HistoryManager::FILTER_TYPE_READ) && !entry.IsRead())
            return false;
        if (IsSet(m_typeMask, HistoryManager::FILTER_TYPE_NEW) && entry.IsRead())
            return false;
    }
    if (m_statusMask == HistoryManager::FILTER_STATUS_ALL)
        return true;
    for (const HistoryEntry::Destination* destination : entry.GetDestinations())
    {
        switch (destination->GetStatus())
        {
        case HistoryEntry::STATUS_SENT:
            if (IsSet(m_statusMask, HistoryManager::FILTER_STATUS_SENT))
                return true;
            break;
        case HistoryEntry::STATUS_RECEIVED:
            if (IsSet(m_statusMask, HistoryManager::FILTER_STATUS_RECEIVED))
                return true;
            break;
        case HistoryEntry::STATUS_FAILED:
            if (IsSet(m_statusMask, HistoryManager::FILTER_STATUS_FAILED))
                return true;
            break;
        case HistoryEntry::STATUS_PENDING:
            if (IsSet(m_statusMask, HistoryManager::FILTER_STATUS_PENDING))
                return true;
            break;
        }
    }
    return false;
}
