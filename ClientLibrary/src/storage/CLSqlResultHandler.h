#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

// Receives the rows of CLSqlLiteDbConnection::executeQuery, one call per row on the querying
// thread while the statement is open. The names are the result column names, the same for every
// row of one query. Answering false stops the query.
class CLSqlResultHandler
{
public:
    virtual ~CLSqlResultHandler() = default;
    virtual bool handleRow(const QVector<QString>& columnNames, const QVector<QVariant>& values) = 0;
};
