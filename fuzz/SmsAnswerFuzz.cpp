// The SMS gateway's SOAP answer from outside: the parser keeps no state between answers, the
// command status reads as its digits say, and an answer it takes, written again plainly, reads
// back to the same four values.
#include "CLBuffer.h"
#include "CLString.h"
#include "FuzzCheck.h"
#include "FuzzXml.h"
#include "SubmitRequestResponseParser.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace
{

bool Same(const SubmitResponse& a, const SubmitResponse& b)
{
    return a.getMessageId().ToQStringExact() == b.getMessageId().ToQStringExact() &&
           a.getErrorCode().ToQStringExact() == b.getErrorCode().ToQStringExact() &&
           a.getCommandStatus().ToQStringExact() == b.getCommandStatus().ToQStringExact() &&
           a.getSequenceNumber().ToQStringExact() == b.getSequenceNumber().ToQStringExact();
}

// The command status as the gateway means it: decimal digits only, around blanks, within int.
int ReferenceStatus(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    long long value = 0;
    for (const QChar c : trimmed)
    {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
        if (value > 0x7FFFFFFF)
            return -1;
    }
    return static_cast<int>(value);
}

QByteArray PlainAnswer(const SubmitResponse& response)
{
    const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                       "<g:SubmitResponse xmlns:g=\"urn:SoapSmppGW\"><SubmitReturn>"
                       "<message_id>%1</message_id><error_code>%2</error_code>"
                       "<command_status>%3</command_status><sequence_number>%4</sequence_number>"
                       "</SubmitReturn></g:SubmitResponse></s:Body></s:Envelope>")
            .arg(FuzzXmlEscaped(response.getMessageId().ToQStringExact()),
                 FuzzXmlEscaped(response.getErrorCode().ToQStringExact()),
                 FuzzXmlEscaped(response.getCommandStatus().ToQStringExact()),
                 FuzzXmlEscaped(response.getSequenceNumber().ToQStringExact()));
    return text.toUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One parser for every input, as the SMS service holds one.
    static SubmitRequestResponseParser reused;
    CLBuffer body(data, size);
    SubmitResponse first;
    const bool parsed = reused.ParseResponse(&body, &first);
    SubmitResponse fresh;
    FUZZ_CHECK(SubmitRequestResponseParser().ParseResponse(&body, &fresh) == parsed);
    FUZZ_CHECK(Same(first, fresh));

    const int status = first.CommandStatusValue();
    FUZZ_CHECK(status == ReferenceStatus(first.getCommandStatus().ToQStringExact()));
    FUZZ_CHECK(first.IsAccepted() == (status == 0));
    FUZZ_CHECK(reused.ParseResponse(nullptr, &fresh) == false);
    if (!parsed)
        return 0;

    const QByteArray plain = PlainAnswer(first);
    CLBuffer again(reinterpret_cast<const std::uint8_t*>(plain.constData()),
                   static_cast<std::size_t>(plain.size()));
    SubmitResponse reread;
    FUZZ_CHECK(reused.ParseResponse(&again, &reread));
    FUZZ_CHECK(Same(first, reread));
    return 0;
}
