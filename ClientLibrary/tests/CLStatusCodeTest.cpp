/*
 * Tests a status type that pairs a number with a category, where the category decides what the
 * number means, which text describes it and whether it counts as an error. A small category
 * defined here stands beside the default one to show that equality, texts and the error rule all
 * depend on the category. Descriptions pass through a flag that says whether the text is generic;
 * if it is, the number is added to it.
 */
#include "CLStatusCode.h"

#include <gtest/gtest.h>

namespace
{

// A component's category that describes one code of its own and counts negative codes as errors.
class SampleCategory : public CLStatusCategory
{
public:
    const char* name() const override { return "sample"; }
    // The flag is optional, so it is tested before writing. False marks the text as specific to
    // the code, which keeps getDescription from adding the number.
    const char* errorDescription(int code, bool* genericText) const override
    {
        if (code == 5)
        {
            if (genericText != nullptr)
            {
                *genericText = false;
            }
            return "Sample five";
        }
        // The base class supplies both the text and the flag for the other codes, so 0 reads as
        // Success here as well.
        return CLStatusCategory::errorDescription(code, genericText);
    }
    bool isNonError(int code) const override { return code >= 0; }
};

const SampleCategory& sampleCategory()
{
    // One instance for the whole run: a status refers to its category rather than holding a copy,
    // so the object must outlive the statuses made with it.
    static const SampleCategory instance{};
    return instance;
}

} // namespace

TEST(CLStatusCodeTest, DefaultIsSuccess)
{
    const CLStatusCode status;
    EXPECT_EQ(status.code(), 0);
    // The addresses are compared, since a category is identified by its object and not by its
    // name.
    EXPECT_EQ(&status.category(), &zel::defaultCLStatusCategory());
    EXPECT_TRUE(status.isNonError());
    EXPECT_EQ(status.getDescription(), QStringLiteral("Success"));
    EXPECT_STREQ(status.category().name(), "default");
}

TEST(CLStatusCodeTest, ClearRestoresSuccess)
{
    CLStatusCode status(-3, sampleCategory());
    // Clearing resets the category along with the number; otherwise the comparison with a default
    // status would fail.
    status.clear();
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(status.getDescription(), QStringLiteral("Success"));
}

TEST(CLStatusCodeTest, DefaultTexts)
{
    const struct
    {
        zel::CLStatusCode_e code;
        const char* text;
    } cases[] = {
        {zel::SC_PENDING, "Pending operation (SC_PENDING)"},
        {zel::SC_INVALID_ARGUMENT, "Invalid value or argument (SC_INVALID_ARGUMENT)"},
        {zel::SC_NOT_FOUND, "Object not found (SC_NOT_FOUND)"},
        {zel::SC_UNKNOWN, "Unknown error (SC_UNKNOWN)"},
        {zel::SC_UPDATE_REQUIRED, "Update required (SC_UPDATE_REQUIRED)"},
        {zel::SC_NO_MEMORY, "Not enough memory (SC_NO_MEMORY)"},
        {zel::SC_BUG, "BUG!!! (SC_BUG)"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(zel::makeCLStatusCode(c.code).getDescription(), QString::fromLatin1(c.text)) << c.code;
    }
}

TEST(CLStatusCodeTest, EveryDefaultCodeHasItsOwnText)
{
    for (int code = 1; code <= 17; ++code)
    {
        // The flag starts as true, so the test passes only if each code from 1 to 17 actively sets
        // it to false.
        bool generic = true;
        const QString text =
            QString::fromLatin1(zel::defaultCLStatusCategory().errorDescription(code, &generic));
        EXPECT_FALSE(generic) << code;
        EXPECT_TRUE(text.endsWith(QStringLiteral(")"))) << code;
    }
    // Only the two ends of this HTML text are fixed, which leaves the link target free to change.
    const QString dotNet = zel::makeCLStatusCode(zel::SC_MISSING_DOTNET).getDescription();
    EXPECT_TRUE(dotNet.startsWith(QStringLiteral("Download <a href=\"")));
    EXPECT_TRUE(dotNet.endsWith(QStringLiteral("\">.NET Framework</a>. (SC_MISSING_DOTNET)")));
}

TEST(CLStatusCodeTest, NonErrorRuleOfDefaultCategory)
{
    // In the default category 0 and 1 are not errors, while codes from 2 up and negative ones are.
    // The last row is the smallest int, written as a subtraction because its positive counterpart
    // does not fit in an int.
    const struct
    {
        int code;
        bool nonError;
    } cases[] = {{0, true}, {1, true}, {2, false}, {17, false}, {-1, false}, {-2147483647 - 1, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CLStatusCode(c.code, zel::defaultCLStatusCategory()).isNonError(), c.nonError) << c.code;
    }
}

TEST(CLStatusCodeTest, UnknownCodesFillInTheNumber)
{
    // 18 is the first code after those with texts of their own. The number comes from
    // getDescription: errorDescription alone returns just "Unknown error", as the next test shows.
    const struct
    {
        int code;
        const char* text;
    } cases[] = {{-1, "Unknown error (-1)"}, {18, "Unknown error (18)"}, {42, "Unknown error (42)"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CLStatusCode(c.code, zel::defaultCLStatusCategory()).getDescription(),
                  QString::fromLatin1(c.text));
    }
    // A category that leaves a code to the base class gets the number added too.
    EXPECT_EQ(CLStatusCode(7, sampleCategory()).getDescription(), QStringLiteral("Unknown error (7)"));
}

TEST(CLStatusCodeTest, BaseDescriptionWithoutFlag)
{
    EXPECT_STREQ(zel::defaultCLStatusCategory().errorDescription(99, nullptr), "Unknown error");
    EXPECT_STREQ(zel::defaultCLStatusCategory().errorDescription(0, nullptr), "Success");
    EXPECT_STREQ(sampleCategory().errorDescription(-4, nullptr), "Unknown error");
    // The base class clears the flag for 0, and so the description stays "Success" without a
    // number.
    bool generic = true;
    EXPECT_STREQ(sampleCategory().errorDescription(0, &generic), "Success");
    EXPECT_FALSE(generic);
}

TEST(CLStatusCodeTest, SameNumberInAnotherCategoryIsAnotherOutcome)
{
    const CLStatusCode defaultFive = zel::makeCLStatusCode(zel::SC_NOT_FOUND);
    const CLStatusCode sampleFive(5, sampleCategory());
    EXPECT_EQ(defaultFive.code(), sampleFive.code());
    // Both codes are 5, but the categories differ, so comparing numbers alone would confuse two
    // unrelated outcomes.
    EXPECT_NE(defaultFive, sampleFive);
    EXPECT_EQ(sampleFive.getDescription(), QStringLiteral("Sample five"));
    EXPECT_TRUE(CLStatusCode(3, sampleCategory()).isNonError());
    EXPECT_FALSE(CLStatusCode(3, zel::defaultCLStatusCategory()).isNonError());
}
