#include "CLStoreRow.h"

#include "CLInt64.h"
#include "CLInteger.h"

void CLStoreRow::AddColumns(CLList<CLString>& columns, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* name : names)
        columns.Add(new CLString(name));
}

bool CLStoreRow::Integer(const CLObject* value, long long& number)
{
    if (const auto* small = dynamic_cast<const CLInteger*>(value))
    {
        number = small->Value();
        return true;
    }
    if (const auto* large = dynamic_cast<const CLInt64*>(value))
    {
        large->GetValue(number);
        return true;
    }
    return false;
}

bool CLStoreRow::Integer(const CLObjectHashMap& row, const CLString& column, long long& number)
{
    return Integer(row.Get(column), number);
}

bool CLStoreRow::HasText(const CLObjectHashMap& row, const CLString& column)
{
    return dynamic_cast<const CLString*>(row.Get(column)) != nullptr;
}

QString CLStoreRow::Text(const CLObjectHashMap& row, const CLString& column)
{
    QString text;
    Text(row, column, text);
    return text;
}

bool CLStoreRow::Text(const CLObjectHashMap& row, const CLString& column, QString& text)
{
    const auto* stored = dynamic_cast<const CLString*>(row.Get(column));
    if (stored == nullptr)
        return false;
    text = stored->ToQString();
    return true;
}
