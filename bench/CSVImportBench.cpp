// CSV import of 100,000 generated rows (8 columns, some quoted), from SetFile through the last
// progress event and one batch save of all contacts into the local store, against sqlite3's own
// ".import --csv" of the same file into a plain table.
#include "CSVImport.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ImportProgressEvent.h"
#include "LocalContactsBackend.h"
#include "StorageTestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <mutex>

namespace
{

constexpr int ROWS = 100000;

// Collects the imported contacts; the worker sends the events.
class Collector : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& delivered) override
    {
        const ImportProgressEvent event(delivered);
        std::lock_guard<std::mutex> guard(lock);
        if (event.GetData(3) != nullptr)
            contacts.append(event.GetContact());
    }
    std::mutex lock;
    QList<CLContact> contacts;
};

bool writeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = CSVImport::TEMPLATE_HEADER.ToQString().toUtf8() + "\n";
    for (int i = 0; i < ROWS; ++i)
    {
        const QByteArray n = QByteArray::number(i);
        text += "First" + n + ",\"Last, " + n + "\",Engineer,\"R&D \"\"Lab\"\"\",Leeds,user" + n +
                "@example.org,0113 496 " + n + ",07700 " + n + "\n";
    }
    return file.write(text) == text.size();
}

} // namespace

int main()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("contacts.csv");
    if (!writeFile(path))
        return 1;

    StorageTestEnvironment environment;
    if (environment.Initialize() != CLStatusCode())
        return 1;
    environment.SetLogin("bench");
    if (environment.Storage().Start() != CLStatusCode())
        return 1;
    Collector collector;
    environment.Core().Events().ConnectEvent(&collector, ImportProgressEvent::EventType);

    QElapsedTimer timer;
    timer.start();
    CSVImport job(&environment.Core());
    if (!job.SetFile(CLString(path)) || !job.AutoMap() || !job.ContactsCount() || !job.StartImport())
        return 1;
    job.Join();
    const double imported = timer.nsecsElapsed() / 1e6;
    LocalContactsBackend backend(&environment.Core());
    QList<CLContact> contacts = collector.contacts;
    if (contacts.size() != ROWS || !backend.saveContacts(contacts, nullptr))
    {
        std::fprintf(stderr, "import gave %d contacts\n", contacts.size());
        return 1;
    }
    const double ours = timer.nsecsElapsed() / 1e6;
    environment.Core().Events().DisconnectEvent(&collector, ImportProgressEvent::EventType);

    QProcess process;
    timer.restart();
    process.start(QStringLiteral("sqlite3"),
                  {folder.filePath("peer.db"), QStringLiteral(".import --csv %1 contacts").arg(path)});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return 1;
    const double sqlite = timer.nsecsElapsed() / 1e6;

    std::printf("CSV import of %d rows, parsed, made into contacts and saved in one batch: %.1f ms\n", ROWS,
                ours);
    std::printf("  of which parsing and making the contacts: %.1f ms\n", imported);
    std::printf("sqlite3 .import --csv of the same file (with process start): %.1f ms\n", sqlite);
    std::printf("ratio (CSV import / sqlite3): %.2f\n", ours / sqlite);
    return 0;
}
