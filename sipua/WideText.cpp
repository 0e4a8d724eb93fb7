#include "WideText.h"

#include <cstdlib>
#include <cwchar>

namespace sipua
{

namespace
{

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80)
    {
        out += static_cast<char>(c);
    }
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string ToNarrow(const wchar_t* text)
{
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text)
        AppendUtf8(out, static_cast<char32_t>(*text));
    return out;
}

std::string ToNarrow(const std::wstring& text)
{
    return ToNarrow(text.c_str());
}

std::wstring ToWide(const char* text, std::size_t length)
{
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (text && i < length)
    {
        unsigned char b = p[i];
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        char32_t c = extra <= 0 ? b : (b & (0x3F >> extra));
        bool valid = extra >= 0 && i + extra < length;
        for (int k = 1; valid && k <= extra; ++k)
        {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Only the shortest form of a Unicode scalar value is UTF-8: an overlong form would pass
        // for another text (C0 BC for "<"), and neither a surrogate nor a value past U+10FFFF is
        // a character.
        static const char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
        if (valid && extra > 0 && (c < kShortest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid)
        {
            out += L'\uFFFD';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

std::wstring ToWide(const std::string& text)
{
    return ToWide(text.data(), text.size());
}

wchar_t* NewWideText(const std::string& text)
{
    std::wstring wide = ToWide(text);
    auto* copy = static_cast<wchar_t*>(std::malloc((wide.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return nullptr;
    std::wmemcpy(copy, wide.c_str(), wide.size() + 1);
    return copy;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace sipua
