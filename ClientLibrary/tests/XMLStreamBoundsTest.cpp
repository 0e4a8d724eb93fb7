#include "XMLStreamBounds.h"
#include "OutsideXml.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QXmlStreamReader>

#include <cstring>
#include <string>

namespace
{

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

// Documents at and past each bound, the ones of the tests of every reader among them. A document
// that is not well-formed is no matter of the bounds.
TEST(XMLStreamBoundsTest, RefusesOnlyDocumentsPastABound)
{
    const struct
    {
        const char* what;
        std::string document;
        const char* refusal;
    } cases[] = {
        {"256 levels", OutsideXml::Nested(XMLLimits::kMaxDepth), nullptr},
        {"257 levels", OutsideXml::Nested(XMLLimits::kMaxDepth + 1), XMLLimits::kTooDeep},
        {"30,000 levels", OutsideXml::Nested(OutsideXml::kDeepLevels), XMLLimits::kTooDeep},
        {"30,000 levels never closed", OutsideXml::Nested(OutsideXml::kDeepLevels, "<e>", ""),
         XMLLimits::kTooDeep},
        {"512 KiB", OutsideXml::Padded(XMLLimits::kMaxDocumentBytes, "<a>", "</a>"), nullptr},
        {"512 KiB and one byte", OutsideXml::Padded(XMLLimits::kMaxDocumentBytes + 1, "<a>", "</a>"),
         XMLLimits::kTooLarge},
        {"1 MiB", OutsideXml::Padded(OutsideXml::kLargeBytes, "<a>", "</a>"), XMLLimits::kTooLarge},
        {"not well-formed", "<a><b></a>", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const char* bytesRefusal = XMLStreamBounds::Refusal(Bytes(c.document));
        const char* textRefusal = XMLStreamBounds::Refusal(QString::fromStdString(c.document));
        EXPECT_STREQ(bytesRefusal, c.refusal);
        EXPECT_STREQ(textRefusal, c.refusal);
    }
}

// A refused document never reaches the reader, which reports the reason through its own error.
TEST(XMLStreamBoundsTest, ARefusedDocumentIsTheReadersError)
{
    const QByteArray deep = Bytes("<root>" + OutsideXml::Nested(OutsideXml::kDeepLevels) + "</root>");
    QXmlStreamReader reader;
    EXPECT_FALSE(XMLStreamBounds::Admit(reader, deep));
    EXPECT_FALSE(reader.readNextStartElement());
    EXPECT_TRUE(reader.hasError());
    EXPECT_EQ(reader.errorString(), QString::fromLatin1(XMLLimits::kTooDeep));

    QBuffer large;
    large.setData(Bytes(OutsideXml::Padded(OutsideXml::kLargeBytes, "<root>", "</root>")));
    ASSERT_TRUE(large.open(QIODevice::ReadOnly));
    QXmlStreamReader fromDevice;
    EXPECT_FALSE(XMLStreamBounds::Admit(fromDevice, large));
    EXPECT_FALSE(fromDevice.readNextStartElement());
    EXPECT_EQ(fromDevice.errorString(), QString::fromLatin1(XMLLimits::kTooLarge));

    QBuffer small;
    small.setData("<root><a>1</a></root>");
    ASSERT_TRUE(small.open(QIODevice::ReadOnly));
    QXmlStreamReader taken;
    EXPECT_TRUE(XMLStreamBounds::Admit(taken, small));
    ASSERT_TRUE(taken.readNextStartElement());
    EXPECT_EQ(taken.name(), QLatin1String("root"));
    ASSERT_TRUE(taken.readNextStartElement());
    EXPECT_EQ(taken.readElementText(), QLatin1String("1"));
    EXPECT_FALSE(taken.hasError());
}

} // namespace
