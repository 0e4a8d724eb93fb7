// Lines per second from 4 threads into the file sink (through the logger and a LoggerFacade, as
// every component logs), against plain fwrite of the same lines into one shared FILE: once with a
// flush after each line, as the sink does so that a crash loses no line, and once left to stdio's
// buffer. Prints the figures and the ratios.
#include "FileLogger.h"
#include "Logger.h"
#include "LoggerFacade.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int threadCount = 4;
constexpr int linesPerThread = 200000;

std::string& Folder()
{
    static std::string folder;
    return folder;
}

std::string LogPath()
{
    return Folder() + "/brevon.log";
}

// The message of line n of thread t, as the SIP registration service might write it.
CLString Message(int t, int n)
{
    return CLString::Format(L"Registering line %d with sip:proxy%d.example.com:5060, attempt %d", t, n % 4,
                            n);
}

// The bytes the sink writes for that message (its time fixed).
std::string Line(int t, int n)
{
    return "[2024-05-01 12:00:00.000] INFO    | SessionManager            | Register | " +
           Message(t, n).ToQString().toStdString() + "\n";
}

// Messages and lines are made before the timed loops: both sides start from ready text.
const std::vector<std::vector<CLString>>& Messages()
{
    static const std::vector<std::vector<CLString>> messages = []
    {
        std::vector<std::vector<CLString>> all(threadCount);
        for (int t = 0; t < threadCount; ++t)
            for (int n = 0; n < linesPerThread; ++n)
                all[t].push_back(Message(t, n));
        return all;
    }();
    return messages;
}

const std::vector<std::vector<std::string>>& Lines()
{
    static const std::vector<std::vector<std::string>> lines = []
    {
        std::vector<std::vector<std::string>> all(threadCount);
        for (int t = 0; t < threadCount; ++t)
            for (int n = 0; n < linesPerThread; ++n)
                all[t].push_back(Line(t, n));
        return all;
    }();
    return lines;
}

FileLogger* sink = nullptr;
FILE* file = nullptr;

void FileSink(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        std::remove(LogPath().c_str());
        sink = new FileLogger(CLString(LogPath().c_str(), CLFixedString::CONVERSION_LATIN1), 127u << 20);
        Logger::Instance()->AttachLogger(sink);
    }
    const LoggerFacade facade(L"SessionManager");
    const std::vector<CLString>& messages = Messages()[state.thread_index()];
    int n = 0;
    for (auto _ : state)
        facade.Info("Register", messages[n++]);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
    {
        Logger::Instance()->DetachLogger(sink);
        delete sink;
    }
}

void Fwrite(benchmark::State& state, bool flushEachLine)
{
    if (state.thread_index() == 0)
        file = std::fopen(LogPath().c_str(), "w");
    const std::vector<std::string>& lines = Lines()[state.thread_index()];
    int n = 0;
    for (auto _ : state)
    {
        const std::string& line = lines[n++];
        if (flushEachLine)
        {
            // One locked write and flush per line, as the sink does.
            flockfile(file);
            fwrite_unlocked(line.data(), 1, line.size(), file);
            fflush_unlocked(file);
            funlockfile(file);
        }
        else
        {
            std::fwrite(line.data(), 1, line.size(), file);
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        std::fclose(file);
}

// Keeps each benchmark's lines per second for the closing comparison.
class ComparingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const auto rate = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end())
                linesPerSecond[run.run_name.function_name] = rate->second.value;
        }
    }
    std::map<std::string, double> linesPerSecond;
};
} // namespace

int main(int argc, char** argv)
{
    char folder[] = "/tmp/brevon-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    Folder() = folder;
    Messages();
    Lines();

    benchmark::RegisterBenchmark("FileSink", &FileSink)
        ->Threads(threadCount)
        ->Iterations(linesPerThread)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FwriteFlushEachLine", &Fwrite, true)
        ->Threads(threadCount)
        ->Iterations(linesPerThread)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FwriteBuffered", &Fwrite, false)
        ->Threads(threadCount)
        ->Iterations(linesPerThread)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::remove(LogPath().c_str());
    std::remove((LogPath() + ".old").c_str());
    ::rmdir(folder);

    const double sinkRate = reporter.linesPerSecond["FileSink"];
    const double flushedRate = reporter.linesPerSecond["FwriteFlushEachLine"];
    const double bufferedRate = reporter.linesPerSecond["FwriteBuffered"];
    if (sinkRate <= 0 || flushedRate <= 0 || bufferedRate <= 0)
        return 1;
    std::printf("threads: %d, lines per thread: %d\n"
                "file sink: %.0f lines/s\n"
                "fwrite, flushed per line: %.0f lines/s\n"
                "fwrite, buffered: %.0f lines/s\n"
                "ratio (sink / fwrite flushed per line): %.2f\n"
                "ratio (sink / fwrite buffered): %.2f\n",
                threadCount, linesPerThread, sinkRate, flushedRate, bufferedRate, sinkRate / flushedRate,
                sinkRate / bufferedRate);
    return 0;
}
