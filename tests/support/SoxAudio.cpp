#include "SoxAudio.h"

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
