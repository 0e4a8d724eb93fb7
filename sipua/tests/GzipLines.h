// The lines of a gzip file, read back with gunzip(1).
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> GunzipLines(const std::string& path)
{
    std::vector<std::string> lines;
    FILE* pipe = popen(("gunzip -c '" + path + "'").c_str(), "r");
    if (!pipe)
        return lines;
    std::string text;
    char buffer[4096];
    std::size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, read);
    pclose(pipe);
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}
