// The settings frame's walks over pages that note what reaches them.
#include "ConfigurationTabWidget.h"
#include "ConfigurationPage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace
{

class RecordingPage : public ConfigurationPage
{
public:
    RecordingPage(int number, QStringList& log) : m_number(number), m_log(log)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(7, 7, 7, 7);
    }

    bool savePage() override { return note("save", saves); }
    void loadPage() override { note("load", true); }
    bool cancelPage() override { return note("cancel", cancels); }
    void tabChanged(bool selected) override
    {
        m_log << QStringLiteral("tab%1:%2").arg(m_number).arg(selected ? "on" : "off");
    }
    bool canShowPage() override { return shown; }

    bool shown = true;
    bool saves = true;
    bool cancels = true;

private:
    bool note(const char* what, bool answer)
    {
        m_log << QString::fromLatin1(what) + QString::number(m_number);
        return answer;
    }
    int m_number;
    QStringList& m_log;
};

class ConfigurationTabWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int number = 0; number < 4; ++number)
        {
            auto* page = new RecordingPage(number, log);
            pages.push_back(page);
            EXPECT_EQ(tabs.addTab(page, QStringLiteral("Tab %1").arg(number)), number);
        }
        tabs.canShowPages();
        log.clear();
    }

    QList<QPushButton*> buttons() const
    {
        return tabs.findChildren<QPushButton*>(QStringLiteral("configurationTab"));
    }
    QPushButton* button(int index) const
    {
        for (QPushButton* button : buttons())
        {
            if (button->text() == QStringLiteral("Tab %1").arg(index))
                return button;
        }
        return nullptr;
    }

    QStringList log;
    ConfigurationTabWidget tabs;
    std::vector<RecordingPage*> pages;
};

TEST_F(ConfigurationTabWidgetTest, OnlyVisitedPagesSaveAndAtEveryLaterSave)
{
    ASSERT_EQ(buttons().size(), 4);
    for (QPushButton* tab : buttons())
    {
        EXPECT_TRUE(tab->isCheckable());
        EXPECT_EQ(tab->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(tab->testAttribute(Qt::WA_LayoutUsesWidgetRect));
    }
    // The page keeps its side and bottom margins (the style's) and loses the top one.
    EXPECT_EQ(pages[0]->layout()->contentsMargins().top(), 0);

    tabs.selectTab(0);
    EXPECT_EQ(log, (QStringList{"tab0:on", "tab1:off", "tab2:off", "tab3:off"}));
    EXPECT_TRUE(button(0)->isChecked());
    log.clear();
    ASSERT_TRUE(tabs.saveAllPages());
    EXPECT_EQ(log, QStringList{"save0"});

    // A page visited once stays changed: every later save reaches it, untouched or not.
    tabs.selectTab(2);
    tabs.selectTab(0);
    EXPECT_TRUE(button(0)->isChecked());
    EXPECT_FALSE(button(2)->isChecked());
    for (int round = 0; round < 2; ++round)
    {
        log.clear();
        ASSERT_TRUE(tabs.saveAllPages());
        EXPECT_EQ(log, (QStringList{"save0", "save2"})) << round;
    }
    log.clear();
    ASSERT_TRUE(tabs.cancelAllPages());
    EXPECT_EQ(log, (QStringList{"cancel0", "cancel2"}));
}

TEST_F(ConfigurationTabWidgetTest, TheFirstRefusalEndsTheWalk)
{
    for (int index : {0, 1, 2, 3})
        tabs.selectTab(index);
    pages[1]->saves = false;
    pages[2]->cancels = false;
    log.clear();
    EXPECT_FALSE(tabs.saveAllPages());
    EXPECT_EQ(log, (QStringList{"save0", "save1"}));
    log.clear();
    EXPECT_FALSE(tabs.cancelAllPages());
    EXPECT_EQ(log, (QStringList{"cancel0", "cancel1", "cancel2"}));
}

// A page that may not be shown has a hidden, disabled button and is disabled: no walk reaches it,
// until it may be shown again.
TEST_F(ConfigurationTabWidgetTest, PagesThatMayNotBeShownAreLeftOut)
{
    pages[1]->shown = false;
    tabs.canShowPages();
    tabs.show();
    EXPECT_FALSE(button(1)->isVisible());
    EXPECT_FALSE(button(1)->isEnabled());
    EXPECT_FALSE(pages[1]->isEnabled());
    EXPECT_TRUE(button(0)->isVisible());
    tabs.loadAllPages();
    EXPECT_EQ(log, (QStringList{"load0", "load2", "load3"}));
    log.clear();
    tabs.selectTab(1);
    EXPECT_TRUE(log.isEmpty()) << qPrintable(log.join(' '));
    tabs.selectTab(2);
    EXPECT_EQ(log, (QStringList{"tab0:off", "tab2:on", "tab3:off"}));
    log.clear();
    ASSERT_TRUE(tabs.saveAllPages());
    EXPECT_EQ(log, QStringList{"save2"});

    // Shown again, but a disabled page's state is looked at anew only by canShowPages.
    pages[1]->shown = true;
    log.clear();
    tabs.loadAllPages();
    EXPECT_EQ(log, (QStringList{"load0", "load2", "load3"}));
    tabs.canShowPages();
    EXPECT_TRUE(button(1)->isVisible());
    log.clear();
    tabs.loadAllPages();
    EXPECT_EQ(log, (QStringList{"load0", "load1", "load2", "load3"}));
}

TEST_F(ConfigurationTabWidgetTest, TabLabelsChangeOnlyForExistingButtons)
{
    tabs.setTabLabel(3, QStringLiteral("Renamed"));
    tabs.setTabLabel(4, QStringLiteral("None"));
    tabs.setTabLabel(-1, QStringLiteral("None"));
    QStringList texts;
    for (QPushButton* tab : buttons())
        texts << tab->text();
    EXPECT_EQ(texts, (QStringList{"Tab 0", "Tab 1", "Tab 2", "Renamed"}));
    tabs.selectTab(7);
    EXPECT_TRUE(log.isEmpty());
}

} // namespace
