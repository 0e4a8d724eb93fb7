#include "OutsideXml.h"

std::string OutsideXml::Nested(int levels, const std::string& open, const std::string& close)
{
    std::string document;
    document.reserve(static_cast<std::size_t>(levels) * (open.size() + close.size()));
    for (int i = 0; i < levels; ++i)
        document += open;
    for (int i = 0; i < levels; ++i)
        document += close;
    return document;
}

std::string OutsideXml::Padded(std::size_t bytes, const std::string& before, const std::string& after)
{
    static const std::string filler = "<e/>";
    std::string document = before;
    document.reserve(bytes);
    while (document.size() + filler.size() + after.size() <= bytes)
        document += filler;
    if (document.size() + after.size() < bytes)
        document.append(bytes - document.size() - after.size(), ' ');
    return document + after;
}
