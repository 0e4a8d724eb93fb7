#include "SoxAudio.h"

#include <glob.h>

#include "ChildProcess.h"
#include "PeerFiles.h"

bool MakeToneWav(const std::string& path, int frequencyHz, int seconds, int sampleRate)
{
    return RunToCompletion({"sox", "-n", "-r", std::to_string(sampleRate), "-c", "1", "-b", "16", "-e",
                            "signed-integer", path, "synth", std::to_string(seconds), "sine",
                            std::to_string(frequencyHz), "vol", "0.5"},
                           path + ".sox.log");
}

std::optional<double> RoughFrequency(const std::string& wavPath)
{
    const std::string log = wavPath + ".stat.log";
    if (!RunToCompletion({"sox", wavPath, "-n", "stat"}, log))
        return std::nullopt;
    const std::string text = ReadTextFile(log);
    const std::string key = "Rough   frequency:";
    auto at = text.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    try
    {
        return std::stod(text.substr(at + key.size()));
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

std::vector<std::string> CardRecordings(const std::string& recordFile)
{
    const std::string pattern = recordFile.substr(0, recordFile.rfind('.')) + "-*.wav";
    std::vector<std::string> files;
    glob_t found{};
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
    {
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            files.emplace_back(found.gl_pathv[i]);
    }
    globfree(&found);
    return files;
}
