// The XML document parser on bytes from outside: the whole input at once, the same input in
// pieces, and one parser reused for a second document must all build the same document.
#include "CLBuffer.h"
#include "CLString.h"
#include "CLStringBuilder.h"
#include "FuzzCheck.h"
#include "XMLDocument.h"
#include "XMLDocumentParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

std::wstring Encoded(const XMLDocument& document)
{
    CLStringBuilder builder;
    document.Encode(builder, false);
    const CLString* text = builder.AsString();
    FUZZ_CHECK(text != nullptr);
    return std::wstring(text->ToUnicode(), text->Length());
}

// Parses the bytes in pieces cut at the given lengths (the rest as the last piece).
bool ParseInPieces(XMLDocumentParser& parser, const std::uint8_t* data, std::size_t size, std::uint8_t cut)
{
    if (!parser.Create())
        return false;
    std::size_t offset = 0;
    const std::size_t step = 1 + cut % 61;
    while (size - offset > step)
    {
        const CLBuffer piece(data + offset, step);
        if (!parser.Parse(piece, false))
            return false;
        offset += step;
    }
    const CLBuffer last(data + offset, size - offset);
    return parser.Parse(last, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t cut = data[0];
    ++data;
    --size;

    XMLDocument whole;
    const bool wholeParsed = XMLDocumentParser::Decode(CLBuffer(data, size), whole);
    const std::wstring wholeText = Encoded(whole);

    XMLDocument pieces;
    XMLDocumentParser parser(pieces);
    const bool piecesParsed = ParseInPieces(parser, data, size, cut);
    FUZZ_CHECK(piecesParsed == wholeParsed);
    if (wholeParsed)
        FUZZ_CHECK(Encoded(pieces) == wholeText);

    // The same parser again, after whatever the first document left open.
    XMLDocument reused;
    XMLDocumentParser again(reused);
    ParseInPieces(again, data, size / 2, cut);
    const bool reusedParsed = ParseInPieces(again, data, size, cut);
    FUZZ_CHECK(reusedParsed == wholeParsed);
    if (wholeParsed)
        FUZZ_CHECK(Encoded(reused) == wholeText);

    return 0;
}
