#include "AutoUpdateWidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <climits>

namespace
{

QPushButton* pageButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* label(const QString& name, QWidget* parent)
{
    auto* text = new QLabel(parent);
    text->setObjectName(name);
    return text;
}

} // namespace

class AutoUpdateWidgetImpl
{
public:
    explicit AutoUpdateWidgetImpl(AutoUpdateWidget* widget)
    {
        pages = new QStackedLayout(widget);

        auto* prompt = new QWidget(widget);
        prompt->setObjectName(QStringLiteral("updatePrompt"));
        promptHeading = label(QStringLiteral("headingText"), prompt);
        promptHeading->setText(QCoreApplication::translate("AutoUpdateWidgetImpl", "New version available"));
        promptText = label(QStringLiteral("normalText"), prompt);
        promptText->setWordWrap(true);
        promptText->setText(QStringLiteral("0.0.0"));
        downloadButton = pageButton(QStringLiteral("downloadUpdate"), prompt);
        postponeButton = pageButton(QStringLiteral("postponeUpdate"), prompt);
        auto* promptLayout = new QVBoxLayout(prompt);
        promptLayout->addWidget(promptHeading);
        promptLayout->addWidget(promptText, 1, Qt::AlignTop);
        promptLayout->addWidget(downloadButton);
        promptLayout->addWidget(postponeButton);

        auto* download = new QWidget(widget);
        download->setObjectName(QStringLiteral("updateDownload"));
        downloadText = label(QStringLiteral("normalText"), download);
        progress = new QProgressBar(download);
        progress->setObjectName(QStringLiteral("downloadProgress"));
        progress->setTextVisible(false);
        cancelButton = pageButton(QStringLiteral("cancelDownload"), download);
        auto* downloadLayout = new QVBoxLayout(download);
        downloadLayout->addWidget(downloadText, 1, Qt::AlignBottom);
        downloadLayout->addWidget(progress);
        downloadLayout->addStretch(1);
        downloadLayout->addWidget(cancelButton);

        auto* complete = new QWidget(widget);
        complete->setObjectName(QStringLiteral("completeUpdate"));
        completeHeading = label(QStringLiteral("headingText"), complete);
        completeText = label(QStringLiteral("normalText"), complete);
        finishButton = pageButton(QStringLiteral("cancelDownload"), complete);
        auto* completeLayout = new QVBoxLayout(complete);
        completeLayout->addWidget(completeHeading);
        completeLayout->addWidget(completeText, 1, Qt::AlignTop);
        completeLayout->addWidget(finishButton);

        pages->addWidget(prompt);
        pages->addWidget(download);
        pages->addWidget(complete);
    }

    static QString tr(const char* text) { return QCoreApplication::translate("AutoUpdateWidgetImpl", text); }

    void showEnd(const char* heading, const char* text, const char* button, AutoUpdateWidget::State next)
    {
        completeHeading->setText(tr(heading));
        completeText->setText(tr(text));
        finishButton->setText(tr(button));
        finishButton->setEnabled(true);
        state = next;
        pages->setCurrentIndex(2);
    }

    QStackedLayout* pages;
    AutoUpdateWidget::State state = AutoUpdateWidget::STATE_PROMPT;
    bool mandatory = false;
    std::unique_ptr<UpdateActions> actions;
    QLabel* promptHeading;
    QLabel* promptText;
    QPushButton* downloadButton;
    QPushButton* postponeButton;
    QLabel* downloadText;
    QProgressBar* progress;
    QPushButton* cancelButton;
    QLabel* completeHeading;
    QLabel* completeText;
    QPushButton* finishButton;
};

AutoUpdateWidget::AutoUpdateWidget(QWidget* parent)
    : TranslatableWidget(parent), d(new AutoUpdateWidgetImpl(this))
{
    connect(d->downloadButton, &QPushButton::clicked, this, &AutoUpdateWidget::continueUpdate);
    connect(d->postponeButton, &QPushButton::clicked, this, &AutoUpdateWidget::postponeUpdate);
    connect(d->cancelButton, &QPushButton::clicked, this, &AutoUpdateWidget::downloadCancelled);
    connect(d->finishButton, &QPushButton::clicked, this, &AutoUpdateWidget::finishUpdate);
}

AutoUpdateWidget::~AutoUpdateWidget()
{
    delete d;
}

void AutoUpdateWidget::loadText() {}

void AutoUpdateWidget::setUpdateActions(std::unique_ptr<UpdateActions> actions)
{
    d->actions = std::move(actions);
}

AutoUpdateWidget::State AutoUpdateWidget::state() const
{
    return d->state;
}

void AutoUpdateWidget::onUpdateAvailable(const QString& version, bool mandatory)
{
    d->mandatory = mandatory;
    d->promptHeading->setText(QCoreApplication::translate("AutoUpdateWidgetImpl", "New version available"));
    d->downloadButton->setText(tr("Download and Update"));
    if (mandatory)
    {
        d->promptText->setText(tr("A new version of the application (%1) is ready to download.<br/><br/>You "
                                  "must update now in order to continue using the application.")
                                   .arg(version));
        d->postponeButton->setText(tr("Exit application"));
    }
    else
    {
        d->promptText->setText(
            tr("A new version of the application (%1) is ready to download.").arg(version));
        d->postponeButton->setText(tr("Remind me later"));
    }
    d->state = STATE_PROMPT;
    d->pages->setCurrentIndex(0);
}

void AutoUpdateWidget::continueUpdate()
{
    if (d->state != STATE_PROMPT)
        return;
    if (!d->actions || !d->actions->startDownload())
    {
        d->showEnd(QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Download failed"),
                   QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "ERROR"),
                   QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Continue"), STATE_FAILED);
        return;
    }
    d->progress->reset();
    d->downloadText->setText(tr("Downloading..."));
    d->cancelButton->setText(tr("Cancel download"));
    d->state = STATE_DOWNLOADING;
    d->pages->setCurrentIndex(1);
}

void AutoUpdateWidget::postponeUpdate()
{
    emit updateDismissed();
    if (!d->actions)
        return;
    if (d->mandatory)
        d->actions->cancelUpdate();
    else
        d->actions->ignoreUpdate();
}

void AutoUpdateWidget::downloadCancelled()
{
    if (d->state != STATE_DOWNLOADING || !d->actions)
        return;
    d->actions->cancelDownload();
    d->state = STATE_CANCELLED;
    d->pages->setCurrentIndex(2);
}

void AutoUpdateWidget::finishUpdate()
{
    d->finishButton->setEnabled(false);
    if (d->state == STATE_COMPLETED && d->actions && d->actions->installUpdate())
    {
        d->actions->cancelUpdate();
        return;
    }
    if (d->state == STATE_CANCELLED && d->mandatory)
    {
        if (d->actions)
            d->actions->cancelUpdate();
        return;
    }
    if (d->actions && d->actions->ignoreUpdate())
        emit updateDismissed();
}

// Packages above the int range are shown at a coarser scale.
void AutoUpdateWidget::downloadProgressed(qint64 totalSize, qint64 downloadedSize)
{
    int shift = 0;
    while ((totalSize >> shift) > INT_MAX)
        ++shift;
    d->progress->setMaximum(static_cast<int>(totalSize >> shift));
    d->progress->setValue(static_cast<int>(qMin(downloadedSize, totalSize) >> shift));
}

void AutoUpdateWidget::downloadFinished(bool result)
{
    if (d->state != STATE_DOWNLOADING && d->state != STATE_CANCELLED)
        return;
    if (d->state == STATE_CANCELLED)
    {
        if (d->mandatory)
            d->showEnd(QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Download cancelled"),
                       QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "A mandatory update was cancelled"),
                       QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Exit application"), STATE_CANCELLED);
        else
            d->showEnd(QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Download cancelled"),
                       QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Click continue to resume sign in"),
                       QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Continue"), STATE_CANCELLED);
    }
    else if (result)
        d->showEnd(QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Download complete"),
                   QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "A new version is ready to be installed"),
                   QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Show installer"), STATE_COMPLETED);
    else
        d->showEnd(QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Download failed"),
                   QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "ERROR"),
                   QT_TRANSLATE_NOOP("AutoUpdateWidgetImpl", "Continue"), STATE_FAILED);
}
