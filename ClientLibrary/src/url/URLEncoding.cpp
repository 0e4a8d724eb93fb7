#include "URLEncoding.h"

#include "CLBuffer.h"
#include "CLString.h"
#include "CLTextCodec.h"

#include <curl/curl.h>

#include <limits>
#include <memory>

namespace
{

// The UTF-8 bytes of the text, without a terminator: text made from a QString already holds them
// one per unit and is not encoded a second time.
bool Utf8Bytes(const CLString& text, CLBuffer& bytes)
{
    return CLTextCodec::AppendUtf8Once(text, bytes);
}

bool KeptByEncode(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '/' || byte == '_';
}

// The value of a hexadecimal digit of either case, or -1.
int HexValue(wchar_t unit)
{
    if (unit >= L'0' && unit <= L'9')
        return unit - L'0';
    if (unit >= L'A' && unit <= L'F')
        return unit - L'A' + 10;
    if (unit >= L'a' && unit <= L'f')
        return unit - L'a' + 10;
    return -1;
}

} // namespace

bool URLEncoding::Encode(const CLString& in, CLString& out)
{
    CLBuffer bytes;
    if (!Utf8Bytes(in, bytes))
        return false;
    static const wchar_t digits[] = L"0123456789ABCDEF";
    CLString encoded;
    if (!encoded.EnsureCapacity(3 * bytes.GetPosition()))
        return false;
    for (std::size_t i = 0; i < bytes.GetPosition(); ++i)
    {
        const unsigned char byte = bytes[i];
        if (KeptByEncode(byte))
        {
            encoded.Append(static_cast<wchar_t>(byte));
        }
        else
        {
            encoded.Append(L'%');
            encoded.Append(digits[byte >> 4]);
            encoded.Append(digits[byte & 0x0F]);
        }
    }
    out = encoded;
    return true;
}

bool URLEncoding::Encode2(const CLString& in, CLString& out)
{
    CLBuffer bytes;
    if (!Utf8Bytes(in, bytes))
        return false;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
        return false;
    // A length of 0 would make libcurl measure the text with strlen, so the empty text is answered here.
    if (bytes.GetPosition() == 0)
    {
        out.Empty();
        return true;
    }
    if (bytes.GetPosition() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    const std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(handle.get(), reinterpret_cast<const char*>(bytes.GetData()),
                         static_cast<int>(bytes.GetPosition())),
        &curl_free);
    if (!escaped)
        return false;
    out.SetText(escaped.get(), CLFixedString::CONVERSION_LATIN1);
    return true;
}

bool URLEncoding::Decode(const CLString& in, CLString& out)
{
    if (!out.EnsureAvailable(in.Length()))
        return false;
    const unsigned long length = in.Length();
    for (unsigned long i = 0; i < length; ++i)
    {
        const wchar_t unit = in[i];
        if (unit == L'+')
        {
            out.Append(L' ');
        }
        else if (unit == L'%')
        {
            const int high = i + 1 < length ? HexValue(in[i + 1]) : -1;
            const int low = i + 2 < length ? HexValue(in[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            out.Append(static_cast<wchar_t>(high * 16 + low));
            i += 2;
        }
        else
        {
            out.Append(unit);
        }
    }
    return true;
}
