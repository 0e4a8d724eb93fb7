// Writes 10,000 records in one transaction and reads them back: through CLObjectStore's rows of
// boxed values, through its bulk path (one batch, the insert prepared once, values bound by
// position) and with raw SQLite prepared statements; prints the figures and their ratios to the
// raw one.
#include "CLInteger.h"
#include "CLObjectStore.h"
#include "CLObjectStoreBatch.h"
#include "CLObjectStoreConnection.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace
{

constexpr int recordCount = 10000;
const char* const createTable = "CREATE TABLE T (id INTEGER PRIMARY KEY, name TEXT, number INTEGER)";

std::string FreshPath(const char* name)
{
    static std::string folder;
    if (folder.empty())
    {
        std::string pattern = "/tmp/objectstore-bench-XXXXXX";
        folder = mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp";
    }
    const std::string path = folder + "/" + name;
    std::remove(path.c_str());
    return path;
}

// A connection to a new database file holding the empty table T.
std::unique_ptr<CLObjectStoreConnection> ConnectToNewTable(const char* name)
{
    const std::string path = FreshPath(name);
    CLHashMap<CLString> parameters;
    parameters.Put(CLString(L"database"), new CLString(path.c_str(), CLFixedString::CONVERSION_LATIN1));
    auto connection = std::make_unique<CLObjectStoreConnection>(parameters);
    connection->Connect(true);
    connection->ExecuteUpdate(CLString(createTable, CLFixedString::CONVERSION_LATIN1));
    return connection;
}

void AddColumns(CLList<CLString>& columns)
{
    columns.Add(new CLString(L"name"));
    columns.Add(new CLString(L"number"));
}

void ObjectStoreRoundTrip(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::unique_ptr<CLObjectStoreConnection> owned = ConnectToNewTable("store.db3");
        CLObjectStoreConnection& connection = *owned;
        CLList<CLString> columns;
        AddColumns(columns);
        CLList<CLObjectHashMap> rows;
        for (int i = 0; i < recordCount; ++i)
        {
            auto* row = new CLObjectHashMap();
            row->Put(CLString(L"name"), new CLString(L"contact name"));
            row->Put(CLString(L"number"), new CLInteger(i));
            rows.Add(row);
        }
        state.ResumeTiming();
        {
            CLObjectStore store(connection, CLString(L"T"));
            connection.StartTransaction();
            long long first = 0;
            store.Insert(columns, rows, &first);
            connection.CommitTransaction();
            CLList<CLObjectHashMap> read;
            store.GetList(columns, read, -1);
            benchmark::DoNotOptimize(read.Count());
        }
        state.PauseTiming();
        connection.Disconnect();
        // The records written were built outside the timing and are freed outside it too, as the
        // raw loop has no records of its own to free.
        rows.Clear();
        state.ResumeTiming();
    }
}

void ObjectStoreBulkRoundTrip(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::unique_ptr<CLObjectStoreConnection> owned = ConnectToNewTable("bulk.db3");
        CLObjectStoreConnection& connection = *owned;
        CLList<CLString> columns;
        AddColumns(columns);
        const CLString name(L"contact name");
        state.ResumeTiming();
        {
            CLObjectStore store(connection, CLString(L"T"));
            {
                CLObjectStoreBatch batch(connection);
                CLObjectStoreBulkInsert insert(batch, store, columns);
                for (int i = 0; i < recordCount; ++i)
                {
                    insert.SetText(0, name);
                    insert.SetInteger(1, i);
                    insert.AddRow();
                }
                batch.Commit();
            }
            CLList<CLObjectHashMap> read;
            store.GetList(columns, read, -1);
            benchmark::DoNotOptimize(read.Count());
        }
        state.PauseTiming();
        connection.Disconnect();
        state.ResumeTiming();
    }
}

void RawSqliteRoundTrip(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::string path = FreshPath("raw.db3");
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db, createTable, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO T (name, number) VALUES (?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < recordCount; ++i)
        {
            sqlite3_bind_text(insert, 1, "contact name", -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, number FROM T;", -1, &select, nullptr);
        long long sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
        {
            std::string name(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
            sum += sqlite3_column_int64(select, 1) + static_cast<long long>(name.size());
        }
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(ObjectStoreRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(ObjectStoreBulkRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(RawSqliteRoundTrip)->Unit(benchmark::kMillisecond);

// Prints the two figures and the ratio after the benchmark's own table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const std::string name = run.benchmark_name();
            if (name.find("ObjectStoreBulk") != std::string::npos)
                m_bulk = run.GetAdjustedRealTime();
            else if (name.find("ObjectStore") != std::string::npos)
                m_store = run.GetAdjustedRealTime();
            else if (name.find("RawSqlite") != std::string::npos)
                m_raw = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_store > 0 && m_bulk > 0 && m_raw > 0)
            std::printf(
                "CLObjectStore %.2f ms (ratio %.2fx), its bulk path %.2f ms (ratio %.2fx, aim: within "
                "1.5x), raw sqlite3 %.2f ms\n",
                m_store, m_store / m_raw, m_bulk, m_bulk / m_raw, m_raw);
    }

private:
    double m_store = 0;
    double m_bulk = 0;
    double m_raw = 0;
};

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
