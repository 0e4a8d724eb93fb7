#include "ViaRport.h"

#include <cctype>
#include <cstring>

namespace sipua
{

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool SameNoCase(const std::string& text, std::size_t at, std::size_t length, const char* word)
{
    if (std::strlen(word) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

// The end of the header line beginning at |at|: the CRLF not followed by a blank (folded lines
// continue the header); npos when the section has no such end.
std::size_t LineEnd(const std::string& text, std::size_t at)
{
    for (std::size_t end = text.find("\r\n", at); end != std::string::npos; end = text.find("\r\n", end + 2))
    {
        if (end + 2 >= text.size() || !IsBlank(text[end + 2]))
            return end;
    }
    return std::string::npos;
}

// Whether the via-parm in [begin, end) carries an rport parameter.
bool HasRport(const std::string& text, std::size_t begin, std::size_t end)
{
    for (std::size_t semicolon = text.find(';', begin); semicolon < end;
         semicolon = text.find(';', semicolon + 1))
    {
        std::size_t name = semicolon + 1;
        while (name < end && IsBlank(text[name]))
            ++name;
        std::size_t after = name;
        while (after < end && (std::isalnum(static_cast<unsigned char>(text[after])) || text[after] == '-'))
            ++after;
        if (SameNoCase(text, name, after - name, "rport"))
            return true;
    }
    return false;
}

} // namespace

bool AskForSourcePort(std::string* message)
{
    std::string& text = *message;
    if (text.compare(0, 4, "SIP/") == 0)
        return false;
    const std::size_t headersEnd = text.find("\r\n\r\n");
    if (headersEnd == std::string::npos)
        return false;
    std::size_t line = text.find("\r\n");
    while (line < headersEnd)
    {
        const std::size_t begin = line + 2;
        const std::size_t end = LineEnd(text, begin);
        if (end == std::string::npos || end > headersEnd)
            return false;
        const std::size_t colon = text.find(':', begin);
        if (colon < end)
        {
            std::size_t nameEnd = colon;
            while (nameEnd > begin && IsBlank(text[nameEnd - 1]))
                --nameEnd;
            if (SameNoCase(text, begin, nameEnd - begin, "via") ||
                SameNoCase(text, begin, nameEnd - begin, "v"))
            {
                // The first via-parm ends at the first comma outside a quoted string.
                std::size_t parmEnd = colon + 1;
                bool quoted = false;
                for (; parmEnd < end && (quoted || text[parmEnd] != ','); ++parmEnd)
                {
                    if (text[parmEnd] == '"')
                        quoted = !quoted;
                    else if (quoted && text[parmEnd] == '\\' && parmEnd + 1 < end)
                        ++parmEnd;
                }
                while (parmEnd > colon + 1 && std::isspace(static_cast<unsigned char>(text[parmEnd - 1])))
                    --parmEnd;
                if (HasRport(text, colon + 1, parmEnd))
                    return false;
                text.insert(parmEnd, ";rport");
                return true;
            }
        }
        line = end;
    }
    return false;
}

} // namespace sipua
