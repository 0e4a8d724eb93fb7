#include "AmrParameters.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "SdpNegotiator.h"

namespace sipua::amr
{

namespace
{

std::string Trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// The parameters of an fmtp list as (name, value), names as written.
std::vector<std::pair<std::string, std::string>> Split(const std::string& fmtp)
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t at = 0;
    while (at <= fmtp.size())
    {
        std::size_t end = fmtp.find(';', at);
        if (end == std::string::npos)
            end = fmtp.size();
        std::string entry = Trimmed(fmtp.substr(at, end - at));
        if (!entry.empty())
        {
            std::size_t equals = entry.find('=');
            if (equals == std::string::npos)
                entries.emplace_back(entry, std::string());
            else
                entries.emplace_back(Trimmed(entry.substr(0, equals)), Trimmed(entry.substr(equals + 1)));
        }
        at = end + 1;
    }
    return entries;
}

bool Named(const std::string& name, const char* expected)
{
    return strcasecmp(name.c_str(), expected) == 0;
}

// A flag parameter is on when its value is a number other than 0.
bool On(const std::string& value)
{
    return std::atoi(value.c_str()) != 0;
}

unsigned ReadModeSet(Band band, const std::string& value)
{
    unsigned modes = 0;
    std::size_t at = 0;
    while (at < value.size())
    {
        std::size_t end = value.find(',', at);
        if (end == std::string::npos)
            end = value.size();
        std::string item = Trimmed(value.substr(at, end - at));
        char* stop = nullptr;
        long mode = std::strtol(item.c_str(), &stop, 10);
        if (!item.empty() && stop && *stop == '\0' && mode >= 0 && mode < ModeCount(band))
            modes |= 1u << mode;
        at = end + 1;
    }
    return modes;
}

std::string Upper(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace

FormatParameters ParseFormatParameters(Band band, const std::string& fmtp)
{
    FormatParameters parameters;
    for (const auto& [name, value] : Split(fmtp))
    {
        if (Named(name, "octet-align"))
            parameters.octetAligned = On(value);
        else if (Named(name, "mode-set"))
        {
            parameters.modeSet = ReadModeSet(band, value);
            parameters.modeSetGiven = true;
        }
        else if (Named(name, "crc") || Named(name, "robust-sorting"))
            parameters.unsupported = parameters.unsupported || On(value);
        else if (Named(name, "interleaving"))
            parameters.unsupported = true;
        else if (Named(name, "channels"))
            parameters.unsupported = parameters.unsupported || std::atoi(value.c_str()) > 1;
    }
    // A mode set of which no mode is known leaves the sender nothing to use.
    if (parameters.modeSetGiven && parameters.modeSet == 0)
        parameters.unsupported = true;
    return parameters;
}

bool BandOf(const std::string& encoding, Band* band)
{
    const std::string name = Upper(encoding);
    if (name == "AMR")
        *band = Band::Narrow;
    else if (name == "AMR-WB")
        *band = Band::Wide;
    else
        return false;
    return true;
}

int HighestMode(Band band, const FormatParameters& parameters)
{
    for (int mode = ModeCount(band) - 1; mode > 0; --mode)
    {
        if (!parameters.modeSetGiven || (parameters.modeSet & (1u << mode)))
            return mode;
    }
    return 0;
}

const SdpFormat* PreferredFormat(const std::vector<SdpFormat>& offered, const CodecInfo& ours)
{
    Band band;
    if (!BandOf(ours.encodingName, &band))
        return nullptr;
    bool octetAligned = false;
    for (const auto& [name, value] : ours.decoderFmtp)
    {
        if (Named(name, "octet-align"))
            octetAligned = On(value);
    }
    const SdpFormat* fallback = nullptr;
    for (const SdpFormat& format : offered)
    {
        if (Upper(format.encoding) != Upper(ours.encodingName) ||
            format.clockRate != static_cast<int>(ours.clockRate))
            continue;
        FormatParameters parameters = ParseFormatParameters(band, format.fmtp);
        if (parameters.unsupported)
            continue;
        if (parameters.octetAligned == octetAligned)
            return &format;
        if (!fallback)
            fallback = &format;
    }
    return fallback;
}

std::vector<std::pair<std::string, std::string>> AnswerFmtp(Band band, const std::string& fmtp)
{
    std::vector<std::pair<std::string, std::string>> answer;
    FormatParameters parameters = ParseFormatParameters(band, fmtp);
    if (parameters.octetAligned)
        answer.emplace_back("octet-align", "1");
    if (parameters.modeSetGiven)
    {
        std::string modes;
        for (int mode = 0; mode < ModeCount(band); ++mode)
        {
            if (parameters.modeSet & (1u << mode))
                modes += (modes.empty() ? "" : ",") + std::to_string(mode);
        }
        answer.emplace_back("mode-set", modes);
    }
    return answer;
}

std::string WithAnswerLayout(Band band, const std::string& fmtp, const std::string& answerFmtp)
{
    const bool octetAligned = ParseFormatParameters(band, answerFmtp).octetAligned;
    std::string result;
    for (const auto& [name, value] : Split(fmtp))
    {
        if (Named(name, "octet-align"))
            continue;
        result += (result.empty() ? "" : ";") + (value.empty() ? name : name + "=" + value);
    }
    return result.empty() ? "octet-align=" + std::string(octetAligned ? "1" : "0")
                          : result + ";octet-align=" + (octetAligned ? "1" : "0");
}

} // namespace sipua::amr
