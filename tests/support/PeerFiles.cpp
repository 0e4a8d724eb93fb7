#include "PeerFiles.h"

#include "ChildProcess.h"

#include <fstream>
#include <sstream>

std::string PeerFile(const std::string& name)
{
    return std::string(BREVON_TEST_PEERS_DIR) + "/" + name;
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

std::string FillTemplate(std::string text,
                         const std::initializer_list<std::pair<std::string, std::string>>& values)
{
    for (const auto& [name, value] : values)
    {
        const std::string key = "@" + name + "@";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

bool RunToCompletion(const std::vector<std::string>& argv, const std::string& logPath, int timeoutMs)
{
    ChildProcess process;
    if (!process.Start(argv, logPath))
        return false;
    return process.Wait(timeoutMs) == 0;
}
