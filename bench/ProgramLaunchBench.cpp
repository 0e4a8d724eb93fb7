// Launch of the program to its login window on Xvfb (a fresh home with the first-run answers
// stored), against the floor's launch to its one window, in alternating runs on the same Xvfb.
// Each figure runs from the start of the process to the moment the X server maps the window.
// Arguments: --program PATH, once per program to measure (the built one by default).
#include "BenchRig.h"
#include "DesktopBenchRig.h"

#include <cstdio>

namespace
{

constexpr int ROUNDS = 8;
constexpr int WAIT_MS = 60000;

// Milliseconds from the start to the mapping of the window named `name`; -1 when it never came.
double LaunchMilliseconds(bench::WindowWatch& watch, const XvfbServer& xvfb, const std::string& program,
                          const std::vector<std::string>& arguments, const std::string& name,
                          std::pair<int, int>* size)
{
    bench::DesktopRun run(xvfb, program, arguments);
    bench::Clock::time_point mapped;
    xcb_window_t window = 0;
    if (!run.IsRunning() || !watch.WaitForWindow(name, WAIT_MS, mapped, window))
        return -1;
    if (size != nullptr)
        *size = watch.Size(window);
    return bench::MillisecondsBetween(run.Started(), mapped);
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
    std::vector<std::vector<double>> launches(programs.programs.size());
    std::vector<double> floor;
    for (int round = 0; round < ROUNDS; ++round)
    {
        for (std::size_t p = 0; p < programs.programs.size(); ++p)
        {
            const double ms = LaunchMilliseconds(watch, xvfb, programs.programs[p], {"-opCo", "KV-UK"},
                                                 "Korvane Brevon", &size);
            if (ms < 0)
            {
                std::fprintf(stderr, "%s showed no login window\n", programs.programs[p].c_str());
                return 1;
            }
            launches[p].push_back(ms);
        }
        const double ms =
            LaunchMilliseconds(watch, xvfb, programs.floor,
                               {std::to_string(size.first), std::to_string(size.second)}, "Floor", nullptr);
        if (ms < 0)
            return 1;
        floor.push_back(ms);
    }
    std::printf("launch to the window, ms, %d rounds (login window %dx%d)\n", ROUNDS, size.first,
                size.second);
    bench::PrintRounds("floor", 10, floor, 7, 1);
    for (std::size_t p = 0; p < programs.programs.size(); ++p)
    {
        std::printf("program %zu: %s\n", p + 1, programs.programs[p].c_str());
        bench::PrintRounds("program", 10, launches[p], 7, 1);
        std::printf("ratio (program / floor): %.2f (goal <= 2)\n",
                    bench::Median(launches[p]) / bench::Median(floor));
    }
    return 0;
}
