#pragma once

#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLString.h"

#include <QString>
#include <initializer_list>

// The column lists handed to the object store and the values of the rows it answers: an integer
// column comes back as CLInteger or CLInt64, a text column as CLString, NULL as no value.
class CLStoreRow
{
public:
    // Adds the names, in order, to the columns a query selects.
    static void AddColumns(CLList<CLString>& columns, std::initializer_list<const wchar_t*> names);

    // The number of a CLInteger or CLInt64; false (and `number` untouched) for anything else.
    static bool Integer(const CLObject* value, long long& number);
    static bool Integer(const CLObjectHashMap& row, const CLString& column, long long& number);

    // Whether the column holds text.
    static bool HasText(const CLObjectHashMap& row, const CLString& column);
    // The column's text; a null QString when it holds none.
    static QString Text(const CLObjectHashMap& row, const CLString& column);
    // The column's text into `text`; false (and `text` untouched) when it holds none.
    static bool Text(const CLObjectHashMap& row, const CLString& column, QString& text);
};
