// The feature-event NOTIFY body as the SIP user agent reads it: the first line of the input is the
// Content-Type value, the rest the body. The do-not-disturb status is read only from a body that
// names it and is 0 or 1; a multipart body splits into texts of the body, none holding a
// delimiter, of which only the final one is marked last.
#include "FeatureEvents.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

void CheckDoNotDisturb(const std::string& body)
{
    int on = 7;
    const bool present = sipua::ReadDoNotDisturb(body, &on);
    FUZZ_CHECK(present == (body.find("doNotDisturbOn") != std::string::npos));
    if (present)
        FUZZ_CHECK(on == 0 || on == 1);
    else
        FUZZ_CHECK(on == 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string contentType = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string body = newline == std::string::npos ? input : input.substr(newline + 1);
    CheckDoNotDisturb(body);

    std::string boundary = "unchanged";
    if (!sipua::MultipartBoundary(contentType, &boundary))
    {
        FUZZ_CHECK(boundary == "unchanged");
        return 0;
    }
    FUZZ_CHECK(boundary.find(';') == std::string::npos);
    std::vector<sipua::NotifyPart> parts;
    const sipua::MultipartEnd end = sipua::SplitMultipart(body, boundary, &parts);
    if (end == sipua::MultipartEnd::kTooShort || end == sipua::MultipartEnd::kNoDelimiter)
        FUZZ_CHECK(parts.empty());
    const std::string delimiter = "\r\n--" + boundary;
    const std::string framed = "\r\n" + body;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        FUZZ_CHECK(parts[i].last == (i + 1 == parts.size()));
        FUZZ_CHECK(framed.find(parts[i].text) != std::string::npos);
        FUZZ_CHECK(parts[i].text.find(delimiter) == std::string::npos);
        CheckDoNotDisturb(parts[i].text);
    }
    return 0;
}
