// The text conversions between bytes, wide units and Qt on bytes from outside: Latin-1 and UTF-8
// round trips, UTF-8 decoding against Qt's decoder, and the QString form of a text.
#include "CLBuffer.h"
#include "CLString.h"
#include "CLTextCodec.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

QByteArray Bytes(const CLFixedString& text, CLFixedString::STRING_CONVERSION conversion)
{
    CLBuffer buffer;
    FUZZ_CHECK(text.ToMultiByte(buffer, conversion, false));
    return QByteArray(reinterpret_cast<const char*>(buffer.GetData()),
                      static_cast<int>(buffer.GetPosition()));
}

// Whether the bytes are well-formed UTF-8 by Qt's decoder.
bool IsUtf8(const QByteArray& bytes, QString& decoded)
{
    QTextCodec::ConverterState state;
    decoded = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The units that read back from their UTF-8 form: the decoder does not validate continuation
// bytes, so over-long forms give a 0 unit (where decoding the written form stops) and three-byte
// forms lone surrogates (for which the encoder writes nothing).
std::wstring ReadableUnits(const CLFixedString& text)
{
    std::wstring units;
    for (unsigned long i = 0; i < text.Length(); ++i)
    {
        const wchar_t unit = text.CharAt(i);
        if (unit == 0)
            break;
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.Length() && text.CharAt(i + 1) >= 0xDC00 && text.CharAt(i + 1) <= 0xDFFF)
        {
            units.push_back(unit);
            units.push_back(text.CharAt(++i));
        }
        else if (!high && !low)
        {
            units.push_back(unit);
        }
    }
    return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* chars = reinterpret_cast<const char*>(data);
    const QByteArray input(chars, static_cast<int>(size));

    // Latin-1: every byte is one unit and back.
    const CLString latin1(chars, static_cast<unsigned long>(size), CLFixedString::CONVERSION_LATIN1);
    FUZZ_CHECK(Bytes(latin1, CLFixedString::CONVERSION_LATIN1) == input);

    // UTF-8 up to the first 0 byte: what was decoded encodes to bytes that decode the same.
    const QByteArray text = input.left(input.indexOf('\0') < 0 ? input.size() : input.indexOf('\0'));
    const CLString decoded(chars, static_cast<unsigned long>(size), CLFixedString::CONVERSION_UTF8);
    FUZZ_CHECK(decoded.Length() <= static_cast<unsigned long>(text.size()));
    const QByteArray encoded = Bytes(decoded, CLFixedString::CONVERSION_UTF8);
    const CLString again(encoded.constData(), static_cast<unsigned long>(encoded.size()),
                         CLFixedString::CONVERSION_UTF8);
    FUZZ_CHECK(std::wstring(again.ToUnicode(), again.Length()) == ReadableUnits(decoded));

    QString qtDecoded;
    if (IsUtf8(text, qtDecoded))
    {
        // Well-formed UTF-8 reads as Qt reads it and writes back byte for byte.
        FUZZ_CHECK(encoded == text);
        FUZZ_CHECK(decoded.ToQString() == qtDecoded);

        // The QString form holds the UTF-8 bytes and gives the same text back.
        const CLString fromQt(qtDecoded);
        FUZZ_CHECK(fromQt.ToQStringFromUtf8() == qtDecoded);
        CLBuffer once;
        FUZZ_CHECK(CLTextCodec::AppendUtf8Once(fromQt, once));
        FUZZ_CHECK(QByteArray(reinterpret_cast<const char*>(once.GetData()),
                              static_cast<int>(once.GetPosition())) == text);

        // The bytes held one per unit decode to the code points.
        std::vector<wchar_t> units(static_cast<std::size_t>(fromQt.Length()) + 1);
        const unsigned long count =
            CLTextCodec::DecodeUtf8Units(fromQt.ToUnicode(), fromQt.Length(), units.data());
        FUZZ_CHECK(count == decoded.Length());
        FUZZ_CHECK(std::wmemcmp(units.data(), decoded.ToUnicode(), count) == 0);
    }

    // Any bytes held one per unit: never more units than bytes, and the count alone agrees.
    std::vector<wchar_t> byteUnits(text.size() + 1);
    for (int i = 0; i < text.size(); ++i)
        byteUnits[static_cast<std::size_t>(i)] = static_cast<unsigned char>(text[i]);
    std::vector<wchar_t> points(text.size() + 1);
    const auto byteCount = static_cast<unsigned long>(text.size());
    const unsigned long written = CLTextCodec::DecodeUtf8Units(byteUnits.data(), byteCount, points.data());
    FUZZ_CHECK(written <= byteCount);
    FUZZ_CHECK(CLTextCodec::DecodeUtf8Units(byteUnits.data(), byteCount, nullptr) == written);
    return 0;
}
