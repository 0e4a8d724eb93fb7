// The feature-event NOTIFY body as the SIP user agent and then the calls service read it: the first
// line of the input is the Content-Type value, the rest the body. The user agent reads the
// do-not-disturb status only from a body that names it, as 0 or 1; a multipart body splits into
// texts of the body, none holding a delimiter, of which only the final one is marked last. Each
// text the application receives (its wide form) reads as nothing, a do-not-disturb state, or
// forwarding settings of a known type within their limits.
#include "FeatureEventBody.h"
#include "FeatureEvents.h"
#include "FuzzCheck.h"
#include "WideText.h"

#include <QString>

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

// The calls service's reading of one text that slot 11 delivers.
void CheckReport(const std::string& text)
{
    const QString body = QString::fromStdWString(sipua::ToWide(text));
    const FeatureEventReport report = ReadFeatureEventBody(body);
    switch (report.kind)
    {
    case FeatureEventReport::kNothing:
        FUZZ_CHECK(!report.doNotDisturbOn && !report.forwarding.enabled);
        break;
    case FeatureEventReport::kDoNotDisturb:
        FUZZ_CHECK(body.contains(QStringLiteral("DoNotDisturbEvent")) && !report.forwarding.enabled);
        break;
    case FeatureEventReport::kForwarding:
    {
        const CallsForwardingSettings& settings = report.forwarding;
        FUZZ_CHECK(report.forwardingType == CALLS_FORWARDING_IMMEDIATE ||
                   report.forwardingType == CALLS_FORWARDING_BUSY ||
                   report.forwardingType == CALLS_FORWARDING_NO_ANSWER);
        FUZZ_CHECK(settings.ringCount >= 0 && settings.ringCount <= 100);
        if (!settings.enabled)
            FUZZ_CHECK(settings.forwardTo.isEmpty() && settings.ringCount == 0);
        if (report.forwardingType != CALLS_FORWARDING_NO_ANSWER)
            FUZZ_CHECK(settings.ringCount == 0);
        break;
    }
    }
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
        CheckReport(body);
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
        CheckReport(parts[i].text);
    }
    return 0;
}
