// The reading of feature-event NOTIFY bodies against bodies past the bounds of outside XML.
#include "FeatureEventBody.h"
#include "OutsideXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

QString Body(const std::string& text)
{
    return QString::fromStdString(text);
}

// Whatever such a body holds after the bound, or around the padding, reports nothing; the same
// report without them is read.
TEST(FeatureEventBodyTest, BodiesPastTheXmlBoundsReportNothing)
{
    const std::string on = "<doNotDisturbOn>true</doNotDisturbOn>";
    const FeatureEventReport plain =
        ReadFeatureEventBody(Body("<DoNotDisturbEvent>" + on + "</DoNotDisturbEvent>"));
    EXPECT_EQ(plain.kind, FeatureEventReport::kDoNotDisturb);
    EXPECT_TRUE(plain.doNotDisturbOn);

    const std::string bodies[] = {
        "<DoNotDisturbEvent>" + OutsideXml::Nested(OutsideXml::kDeepLevels) + on + "</DoNotDisturbEvent>",
        OutsideXml::Padded(OutsideXml::kLargeBytes, "<DoNotDisturbEvent>" + on, "</DoNotDisturbEvent>"),
    };
    for (const std::string& body : bodies)
        EXPECT_EQ(ReadFeatureEventBody(Body(body)).kind, FeatureEventReport::kNothing) << body.size();
}

} // namespace
