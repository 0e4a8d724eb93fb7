// The history load at log-in: 10,000 entries, each with one destination, 1,000 of them with an SMS
// part, from HistoryManager::Start to its ServiceResultEvent (goal: 100 ms or less). The peer in the
// same run is the sqlite3 command line reading the same columns of the three tables (with its
// process start). The best and the median of several runs are printed for each, and the first load
// of the process on its own. Between two loads the memory freed by the log-out is handed back with
// malloc_trim, outside the timing, so that each load does not pay for settling the previous one's
// frees (a log-out and the next log-in are far apart in a real session).
#include "ConfigurationManager.h"
#include "EventDispatcher.h"
#include "HistoryManager.h"
#include "ServiceResultEvent.h"
#include "StorageTestEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <malloc.h>
#include <mutex>
#include <vector>

namespace
{

constexpr int ENTRIES = 10000;
constexpr int SMS_EVERY = 10;
constexpr int RUNS = 15;

// Wakes the bench when the history's start result arrives (dispatched on the task thread).
class ResultWaiter : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (ServiceResultEvent::GetServiceID(event) != CLInteger(11))
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        m_success = ServiceResultEvent::GetServiceResult(event) == CLStatusCode();
        ++m_results;
        m_arrived.notify_all();
    }
    bool Wait(int count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_arrived.wait(lock, [&] { return m_results >= count; });
        return m_success;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    int m_results = 0;
    bool m_success = false;
};

bool Seed(const std::string& path, long long now)
{
    SqliteFile file(path);
    if (!file.IsOpen() || !file.Exec("BEGIN"))
        return false;
    for (int i = 0; i < ENTRIES; ++i)
    {
        const bool sms = i % SMS_EVERY == 0;
        const std::string time = std::to_string(now - i * 30);
        const std::string number = "+4930" + std::to_string(1000000 + i);
        if (!file.Exec(
                "INSERT INTO History (from_id, from_name, from_number, incoming, is_read, type, entry_time, "
                "duration, term_reason) VALUES (-1, 'Caller " +
                std::to_string(i) + "', '" + number + "', " + std::to_string(i % 2) + ", 0, " +
                (sms ? "2" : "1") + ", " + time + ", 42, " + (i % 7 == 0 ? "'BUSY'" : "NULL") + ")") ||
            !file.Exec(
                "INSERT INTO HISTORY_DEST (HISTORY_ID, DEST_ID, DEST_NAME, DEST_NUMBER, STATUS, STATUS_TIME, "
                "BILLED) VALUES (last_insert_rowid(), -1, 'Target', '" +
                number + "', 2, " + time + ", 1)"))
            return false;
        if (sms &&
            !file.Exec("INSERT INTO HISTORY_SMS (HISTORY_ID, REFERENCE, SMS_REFERENCE, DELIVERY_REPORT, "
                       "DELIVERY_TIME, MESSAGE_TEXT) SELECT max(id), " +
                       std::to_string(i) + ", 1, 2, " + time + ", 'See you at the meeting' FROM History"))
            return false;
    }
    return file.Exec("COMMIT");
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    StorageTestEnvironment environment;
    ServiceManager::SetServiceCreator(2, [](ServiceManager& manager)
                                      { return new ConfigurationManager(manager.GetCommunicator()); });
    ServiceManager::SetServiceCreator(11,
                                      [](ServiceManager& manager) { return new HistoryManager(&manager); });
    if (environment.Initialize() != CLStatusCode())
        return 1;
    environment.SetLogin("bench");
    Communicator& core = environment.Core();
    if (environment.Storage().Start() != CLStatusCode() || core.Configuration()->Start() != CLStatusCode())
        return 1;
    const std::string path = environment.UserPath("bench");
    if (!Seed(path, CLDateTime::CurrentTimeSeconds()))
    {
        std::fprintf(stderr, "The history could not be seeded\n");
        return 1;
    }

    ResultWaiter waiter;
    core.Events().ConnectEvent(&waiter, ServiceResultEvent::EventType);
    HistoryManager& history = *core.History();
    std::vector<double> ours;
    for (int run = 0; run < RUNS; ++run)
    {
        QElapsedTimer timer;
        timer.start();
        history.Start();
        if (!waiter.Wait(run + 1))
        {
            std::fprintf(stderr, "The history load failed\n");
            return 1;
        }
        ours.push_back(timer.nsecsElapsed() / 1e6);
        CLList<CLInt64> ids;
        history.GetEntries(ids);
        if (ids.Count() != ENTRIES)
        {
            std::fprintf(stderr, "%d entries loaded instead of %d\n", ids.Count(), ENTRIES);
            return 1;
        }
        history.Stop();
        malloc_trim(0);
    }
    core.Events().DisconnectEvent(&waiter, ServiceResultEvent::EventType);

    const QStringList arguments{
        QString::fromStdString(path),
        QStringLiteral(
            "SELECT ID, FROM_NAME, FROM_NUMBER, INCOMING, IS_READ, TYPE, ENTRY_TIME, DURATION, TERM_REASON "
            "FROM History; SELECT ID, HISTORY_ID, DEST_NAME, DEST_NUMBER, STATUS, STATUS_TIME, BILLED FROM "
            "HISTORY_DEST; SELECT ID, HISTORY_ID, REFERENCE, SMS_REFERENCE, DELIVERY_REPORT, "
            "DELIVERY_TIME, MESSAGE_TEXT FROM HISTORY_SMS;")};
    std::vector<double> peer;
    for (int run = 0; run < RUNS; ++run)
    {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral("sqlite3"), arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
        {
            std::fprintf(stderr, "sqlite3 failed\n");
            return 1;
        }
        process.readAllStandardOutput();
        peer.push_back(timer.nsecsElapsed() / 1e6);
    }
    environment.Storage().Stop();

    const double best = *std::min_element(ours.begin(), ours.end());
    const double peerBest = *std::min_element(peer.begin(), peer.end());
    std::printf(
        "History load, %d entries (%d with SMS parts), Start to ServiceResultEvent: best %.2f ms, median "
        "%.2f ms (goal 100 ms)\n",
        ENTRIES, ENTRIES / SMS_EVERY, best, Median(ours));
    std::printf("First load of the process: %.2f ms\n", ours.front());
    std::printf(
        "sqlite3 command line, same columns of the three tables (with process start): best %.2f ms, median "
        "%.2f ms\n",
        peerBest, Median(peer));
    std::printf("ratio (history load / sqlite3), best: %.2f, median: %.2f\n", best / peerBest,
                Median(ours) / Median(peer));
    return 0;
}
