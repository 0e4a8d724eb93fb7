#pragma once

#include "PeerFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <string>
#include <vector>

// The events posted to the objects of the calling thread and not yet delivered (Qt's own count, as
// its test library reads it).
Q_CORE_EXPORT uint qGlobalPostedEventsCount();

// CSV files of contacts for the import's tests.
namespace CsvContactFiles
{

// The header of the import's example file.
inline const char* ExampleHeader()
{
    return "\"First name\";\"Surname\";\"Phone Number\"";
}

// Writes the lines, each ended by a line feed; the path as a Qt text, empty on failure.
inline QString Write(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return WriteTextFile(path, text) ? QString::fromStdString(path) : QString();
}

// The example's header and `count` contacts "First<i>";"Last";"0123<i>".
inline QString WriteNumbered(const std::string& path, int count)
{
    std::vector<std::string> lines{ExampleHeader()};
    for (int i = 0; i < count; ++i)
        lines.push_back("\"First" + std::to_string(i) + "\";\"Last\";\"0123" + std::to_string(i) + "\"");
    return Write(path, lines);
}

// Waits, delivering nothing, until the GUI thread holds `count` more posted events than at
// `before` (a worker's events still queued), within 20 s; whether they are there.
inline bool WaitForQueuedEvents(uint before, uint count)
{
    QElapsedTimer bound;
    bound.start();
    // One reading decides: the worker appends to the list while it is read, so a second
    // reading need not agree with the first.
    do
    {
        if (qGlobalPostedEventsCount() >= before + count)
            return true;
        QThread::yieldCurrentThread();
    } while (bound.elapsed() < 20000);
    return false;
}

} // namespace CsvContactFiles
