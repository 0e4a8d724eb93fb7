// Wake-ups of this process's threads (their voluntary context switches) while the caller waits
// a second; a media clock alone wakes 100 times.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

inline long WakeupsInASecond()
{
    auto total = []
    {
        long sum = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            std::ifstream status(task.path() / "status");
            std::string line;
            while (std::getline(status, line))
            {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    sum += std::stol(line.substr(line.find(':') + 1));
            }
        }
        return sum;
    };
    long before = total();
    usleep(1000000);
    return total() - before;
}
