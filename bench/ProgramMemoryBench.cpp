// Resident memory of the program on Xvfb at its login window and 10 s after a "kiosk" login,
// against the floor's at its one window and 10 s later, in alternating runs on the same Xvfb
// (each in a fresh home with the first-run answers stored). The first figure is taken 2 s after
// the window was mapped, once the start-up splash has gone, the floor's likewise.
// Arguments: --program PATH, once per program to measure (the built one by default).
#include "BenchRig.h"
#include "DesktopBenchRig.h"

#include <cstdio>
#include <thread>

namespace
{

constexpr int ROUNDS = 6;
constexpr int WAIT_MS = 60000;
const auto SETTLE = std::chrono::seconds(2);
const auto AFTER_LOGIN = std::chrono::seconds(10);

// Types the demo login into the window as a user would: "kiosk", Tab, a password, Return. Each
// step is an xdotool run of its own: "type" takes every argument after it as text.
bool LogIn(const XvfbServer& xvfb, TempEnvironment& environment, xcb_window_t window)
{
    const std::vector<std::vector<std::string>> steps{{"windowfocus", "--sync", std::to_string(window)},
                                                      {"type", "kiosk"},
                                                      {"key", "Tab"},
                                                      {"type", "x"},
                                                      {"key", "Return"}};
    for (const std::vector<std::string>& step : steps)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), step.begin(), step.end());
        ChildProcess xdotool;
        if (!xdotool.Start(argv, environment.File("xdotool.log"), {{"DISPLAY", xvfb.Display()}}) ||
            xdotool.Wait(WAIT_MS) != 0)
            return false;
    }
    return true;
}

struct Memory
{
    std::vector<double> first;
    std::vector<double> later;
};

void PrintMemory(const char* what, const Memory& memory)
{
    std::printf("%s\n", what);
    bench::PrintRounds("  window", 12, memory.first, 7, 1);
    bench::PrintRounds("  later", 12, memory.later, 7, 1);
}

} // namespace

int main(int argc, char** argv)
{
    const bench::DesktopPrograms programs = bench::ParseDesktopArguments(argc, argv);
    bench::DesktopDisplay display;
    if (!display.Start())
        return 1;
    const XvfbServer& xvfb = display.Xvfb();
    bench::WindowWatch& watch = display.Watch();
    std::pair<int, int> size{0, 0};
    std::vector<Memory> program(programs.programs.size());
    Memory floor;
    for (int round = 0; round < ROUNDS; ++round)
    {
        for (std::size_t p = 0; p < programs.programs.size(); ++p)
        {
            bench::DesktopRun run(xvfb, programs.programs[p], {"-opCo", "KV-UK"});
            bench::Clock::time_point mapped;
            xcb_window_t window = 0;
            if (!run.IsRunning() || !watch.WaitForWindow("Korvane Brevon", WAIT_MS, mapped, window))
            {
                std::fprintf(stderr, "%s showed no login window\n", programs.programs[p].c_str());
                return 1;
            }
            size = watch.Size(window);
            std::this_thread::sleep_for(SETTLE);
            program[p].first.push_back(bench::ResidentMiB(run.Pid()));
            if (!LogIn(xvfb, display.Environment(), window) ||
                !WaitUntil(
                    [&] { return run.LogText().find("state changed to STATE_STARTED") != std::string::npos; },
                    WAIT_MS))
            {
                std::fprintf(stderr, "the kiosk login did not complete\n");
                return 1;
            }
            std::this_thread::sleep_for(AFTER_LOGIN);
            program[p].later.push_back(bench::ResidentMiB(run.Pid()));
        }
        bench::DesktopRun run(xvfb, programs.floor,
                              {std::to_string(size.first), std::to_string(size.second)});
        bench::Clock::time_point mapped;
        xcb_window_t window = 0;
        if (!run.IsRunning() || !watch.WaitForWindow("Floor", WAIT_MS, mapped, window))
            return 1;
        std::this_thread::sleep_for(SETTLE);
        floor.first.push_back(bench::ResidentMiB(run.Pid()));
        std::this_thread::sleep_for(AFTER_LOGIN);
        floor.later.push_back(bench::ResidentMiB(run.Pid()));
    }
    std::printf("resident memory, MiB, %d rounds (window %dx%d)\n", ROUNDS, size.first, size.second);
    PrintMemory("floor (at its window, 10 s later)", floor);
    for (std::size_t p = 0; p < programs.programs.size(); ++p)
    {
        std::printf("program %zu: %s\n", p + 1, programs.programs[p].c_str());
        PrintMemory("  (at the login window, 10 s after the kiosk login)", program[p]);
        std::printf("  above the floor: %+.1f MiB at the login window, %+.1f MiB logged in (goal <= +25)\n",
                    bench::Median(program[p].first) - bench::Median(floor.first),
                    bench::Median(program[p].later) - bench::Median(floor.later));
    }
    return 0;
}
