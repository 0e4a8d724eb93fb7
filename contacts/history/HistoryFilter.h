#pragma once

#include "CLList.h"
#include "CLString.h"

class HistoryEntry;

// A predicate over history entries, applied by the history service under its lock: a filter must
// not call back into the service.
class HistoryFilter
{
public:
    virtual ~HistoryFilter() = default;
    virtual bool ApplyFilter(const HistoryEntry& entry) = 0;
};

// All held filters must pass, asked in the order added; an empty list passes every entry. Owns the
// filters it holds.
class ListHistoryFilter : public HistoryFilter
{
public:
    ListHistoryFilter() = default;
    ~ListHistoryFilter() override;
    ListHistoryFilter(const ListHistoryFilter&) = delete;
    ListHistoryFilter& operator=(const ListHistoryFilter&) = delete;

    // Appends the filter and takes ownership of it.
    void AddFilter(HistoryFilter* filter);
    // Unlinks this very filter (not deleted: it belongs to the caller again); nothing when absent.
    void RemoveFilter(HistoryFilter* filter);
    bool ApplyFilter(const HistoryEntry& entry) override;

private:
    CLList<HistoryFilter> m_filters;
};

// Free text over the from name and number and the destinations' names and numbers. Texts come in
// the callers' form (the UTF-8 bytes of a QString, one per unit); both sides are decoded to code
// points before names are lowered and stripped of diacritics. Numbers are compared without case
// change.
class TextHistoryFilter : public HistoryFilter
{
public:
    explicit TextHistoryFilter(const CLString& text);
    bool ApplyFilter(const HistoryEntry& entry) override;

    // The code points of a text in the callers' form, lowered and without diacritics.
    static CLString Normalised(const CLFixedString& text);
    // The code points of a text in the callers' form.
    static CLString CodePoints(const CLFixedString& text);

private:
    bool Matches(const CLFixedString& number, const CLFixedString& name) const;

    CLString m_text;
};

// Type, direction and read state by the type mask, destination status by the status mask (the
// HistoryManager::FILTER_ constants); 255 in a mask sets no condition.
class TypeAndStatusHistoryFilter : public HistoryFilter
{
public:
    TypeAndStatusHistoryFilter(unsigned int typeMask, unsigned int statusMask);
    bool ApplyFilter(const HistoryEntry& entry) override;

private:
    unsigned int m_typeMask;
    unsigned int m_statusMask;
};
