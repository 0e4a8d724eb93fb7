#pragma once

#include "CLList.h"
#include "CLString.h"

#include <QList>

// Which columns of a CSV file (the original fields) make up each target field of an import (the
// final fields): per final field an ordered list of original indices, without repeats.
class CSVMappingEngine
{
public:
    CSVMappingEngine() = default;
    CSVMappingEngine(const CSVMappingEngine&) = delete;
    CSVMappingEngine& operator=(const CSVMappingEngine&) = delete;

    void AddOriginalFields(const CLList<CLString>& names);
    // Also gives every new final field an empty entry.
    void AddFinalFields(const CLList<CLString>& names);
    static void Add(const CLList<CLString>& from, CLList<CLString>& to);

    // The first original field of that name, ignoring case; false when there is none.
    bool Map(const CLString& name, int final, bool replace, int position);
    // Position -1 appends; 0 .. length inserts before that element; larger inserts nothing.
    void Map(int original, int final, bool replace, int position);
    void MapRemove(int final, bool keepSlot);
    void ClearMapping(bool keepSlots);
    bool IsEmptyMapping() const;

    void RemoveFromOriginal(int index);
    void ClearOriginal();
    void RemoveFromFinal(int index);
    void ClearFinal();

    CLString* GetFromOriginal(int index) const;
    int SizeOriginal() const { return m_original.Count(); }
    CLString* GetFromFinal(int index) const;
    int SizeFinal() const { return m_final.Count(); }
    // Appends the names mapped to the final field, in mapping order.
    void GetFromMap(int final, CLList<CLString>& names) const;
    const QList<int>* GetFromMap(int final) const;
    int SizeMapping() const { return m_mapping.size(); }

    void Duplicate(CSVMappingEngine& target) const;
    const CLList<CLString>& GetOriginal() const { return m_original; }
    const CLList<CLString>& GetFinal() const { return m_final; }

private:
    CLList<CLString> m_original;
    CLList<CLString> m_final;
    QList<QList<int>> m_mapping;
};
