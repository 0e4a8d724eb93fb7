#include "AutoUpdateWidget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>

#include <memory>

namespace
{

// Notes what the screen asks of the core and answers as told.
struct Calls
{
    QStringList asked;
    bool downloadStarts = true;
    bool revealWorks = true;
};

class RecordingActions : public UpdateActions
{
public:
    explicit RecordingActions(Calls& calls) : m_calls(calls) {}
    bool ignoreUpdate() override { return note("ignore", true); }
    bool cancelUpdate() override { return note("cancel", true); }
    bool startDownload() override { return note("start", m_calls.downloadStarts); }
    void cancelDownload() override { note("cancelDownload", true); }
    bool installUpdate() override { return note("install", m_calls.revealWorks); }

private:
    bool note(const char* what, bool answer)
    {
        m_calls.asked << QString::fromLatin1(what);
        return answer;
    }
    Calls& m_calls;
};

class AutoUpdateWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_widget = std::make_unique<AutoUpdateWidget>();
        m_widget->setUpdateActions(std::make_unique<RecordingActions>(m_calls));
        QObject::connect(m_widget.get(), &AutoUpdateWidget::updateDismissed, [this] { ++m_dismissed; });
    }

    int page() const { return m_widget->findChild<QStackedLayout*>()->currentIndex(); }
    QWidget* pageWidget(const char* name) const
    {
        return m_widget->findChild<QWidget*>(QString::fromLatin1(name));
    }
    QString text(const char* pageName, const char* label) const
    {
        return pageWidget(pageName)->findChild<QLabel*>(QString::fromLatin1(label))->text();
    }
    QPushButton* button(const char* pageName, const char* name) const
    {
        return pageWidget(pageName)->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    Calls m_calls;
    std::unique_ptr<AutoUpdateWidget> m_widget;
    int m_dismissed = 0;
};

TEST_F(AutoUpdateWidgetTest, OfferTextsFollowWhetherTheUpdateIsMandatory)
{
    m_widget->onUpdateAvailable(QStringLiteral("2.0.4"), false);
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(text("updatePrompt", "headingText"), QStringLiteral("New version available"));
    EXPECT_EQ(text("updatePrompt", "normalText"),
              QStringLiteral("A new version of the application (2.0.4) is ready to download."));
    EXPECT_EQ(button("updatePrompt", "downloadUpdate")->text(), QStringLiteral("Download and Update"));
    EXPECT_EQ(button("updatePrompt", "postponeUpdate")->text(), QStringLiteral("Remind me later"));
    button("updatePrompt", "postponeUpdate")->click();
    EXPECT_EQ(m_dismissed, 1);
    EXPECT_EQ(m_calls.asked, QStringList{"ignore"});

    m_widget->onUpdateAvailable(QStringLiteral("3.0"), true);
    EXPECT_TRUE(text("updatePrompt", "normalText")
                    .endsWith(QStringLiteral(
                        "<br/><br/>You must update now in order to continue using the application.")));
    EXPECT_EQ(button("updatePrompt", "postponeUpdate")->text(), QStringLiteral("Exit application"));
    button("updatePrompt", "postponeUpdate")->click();
    EXPECT_EQ(m_dismissed, 2);
    EXPECT_EQ(m_calls.asked, (QStringList{"ignore", "cancel"}));
}

TEST_F(AutoUpdateWidgetTest, CompletedDownloadShowsTheInstallerAndEndsTheProgram)
{
    m_widget->onUpdateAvailable(QStringLiteral("2.0.4"), false);
    button("updatePrompt", "downloadUpdate")->click();
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(m_widget->state(), AutoUpdateWidget::STATE_DOWNLOADING);
    EXPECT_EQ(text("updateDownload", "normalText"), QStringLiteral("Downloading..."));
    EXPECT_EQ(button("updateDownload", "cancelDownload")->text(), QStringLiteral("Cancel download"));
    auto* bar = m_widget->findChild<QProgressBar*>(QStringLiteral("downloadProgress"));
    EXPECT_FALSE(bar->isTextVisible());
    m_widget->downloadProgressed(1000, 250);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 250);
    // Above the int range the bar keeps the proportion.
    m_widget->downloadProgressed(qint64(6) << 30, qint64(3) << 30);
    EXPECT_EQ(bar->value() * 2, bar->maximum());

    m_widget->downloadFinished(true);
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(text("completeUpdate", "headingText"), QStringLiteral("Download complete"));
    EXPECT_EQ(text("completeUpdate", "normalText"), QStringLiteral("A new version is ready to be installed"));
    QPushButton* finish = button("completeUpdate", "cancelDownload");
    EXPECT_EQ(finish->text(), QStringLiteral("Show installer"));
    finish->click();
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(m_calls.asked, (QStringList{"start", "install", "cancel"}));
    EXPECT_EQ(m_dismissed, 0);
}

// Each way a download can end, and what the page's button then does.
TEST_F(AutoUpdateWidgetTest, DownloadEnds)
{
    struct Case
    {
        const char* name;
        bool mandatory;
        bool starts;
        bool cancel;
        bool result;
        bool reveals;
        const char* heading;
        const char* text;
        const char* button;
        QStringList asked;
        int dismissed;
    };
    const std::vector<Case> cases = {
        {"cannot start",
         false,
         false,
         false,
         false,
         true,
         "Download failed",
         "ERROR",
         "Continue",
         {"start", "ignore"},
         1},
        {"failed",
         true,
         true,
         false,
         false,
         true,
         "Download failed",
         "ERROR",
         "Continue",
         {"start", "ignore"},
         1},
        {"cancelled",
         false,
         true,
         true,
         false,
         true,
         "Download cancelled",
         "Click continue to resume sign in",
         "Continue",
         {"start", "cancelDownload", "ignore"},
         1},
        {"cancelled mandatory",
         true,
         true,
         true,
         false,
         true,
         "Download cancelled",
         "A mandatory update was cancelled",
         "Exit application",
         {"start", "cancelDownload", "cancel"},
         0},
        {"reveal failed",
         false,
         true,
         false,
         true,
         false,
         "Download complete",
         "A new version is ready to be installed",
         "Show installer",
         {"start", "install", "ignore"},
         1},
    };
    for (const Case& c : cases)
    {
        SetUp();
        m_calls.downloadStarts = c.starts;
        m_calls.revealWorks = c.reveals;
        m_widget->onUpdateAvailable(QStringLiteral("2.0.4"), c.mandatory);
        button("updatePrompt", "downloadUpdate")->click();
        if (c.cancel)
        {
            button("updateDownload", "cancelDownload")->click();
            EXPECT_EQ(page(), 2) << c.name;
        }
        if (c.starts)
            m_widget->downloadFinished(c.result);
        EXPECT_EQ(page(), 2) << c.name;
        EXPECT_EQ(text("completeUpdate", "headingText"), QString::fromLatin1(c.heading)) << c.name;
        EXPECT_EQ(text("completeUpdate", "normalText"), QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(button("completeUpdate", "cancelDownload")->text(), QString::fromLatin1(c.button))
            << c.name;
        button("completeUpdate", "cancelDownload")->click();
        EXPECT_EQ(m_calls.asked, c.asked) << c.name;
        EXPECT_EQ(m_dismissed, c.dismissed) << c.name;
        m_calls = Calls();
        m_dismissed = 0;
    }
}

} // namespace
