#pragma once

#include "TranslatableWidget.h"

#include <memory>

class AutoUpdateWidgetImpl;

// What the update screen asks of the core: the end of the pending offer and one package
// download at a time (a new download replaces the previous one). The download's progress and
// end come back through AutoUpdateWidget::downloadProgressed and downloadFinished.
class UpdateActions
{
public:
    virtual ~UpdateActions() = default;
    // Lets the login go on without updating; false when no offer is pending.
    virtual bool ignoreUpdate() = 0;
    // Fails the login: the application must be updated; false when no offer is pending.
    virtual bool cancelUpdate() = 0;
    // False, with no end reported, when the download cannot start.
    virtual bool startDownload() = 0;
    virtual void cancelDownload() = 0;
    // Shows the downloaded package to the user; false when that failed.
    virtual bool installUpdate() = 0;
};

// The page that offers an update at login: download now or later (or, for a mandatory update,
// download or quit), the download's progress, and its end.
class AutoUpdateWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    enum State
    {
        STATE_PROMPT = 0x00,
        STATE_DOWNLOADING = 0x11,
        STATE_FAILED = 0x22,
        STATE_CANCELLED = 0x32,
        STATE_COMPLETED = 0x42,
    };

    explicit AutoUpdateWidget(QWidget* parent = nullptr);
    ~AutoUpdateWidget() override;

    // Its texts are set by each step and do not follow language changes.
    void loadText() override;
    void setUpdateActions(std::unique_ptr<UpdateActions> actions);
    State state() const;

    // The running download's byte counts.
    void downloadProgressed(qint64 totalSize, qint64 downloadedSize);
    // The download's end: true when the package is complete.
    void downloadFinished(bool result);

signals:
    void updateDismissed();

public slots:
    void onUpdateAvailable(const QString& version, bool mandatory);
    void continueUpdate();
    void postponeUpdate();
    void downloadCancelled();
    void finishUpdate();

private:
    friend class AutoUpdateWidgetImpl;
    AutoUpdateWidgetImpl* d;
};
