#pragma once

#include "AutoUpdateWidget.h"
#include "EventListener.h"

#include <memory>

class Communicator;
class UpdateDownloader;

// The update screen's actions over the core: the offer ends through the update service, each
// download is a new UpdateDownloader (the previous one deleted), and the downloader's progress
// and end events reach the screen on the GUI thread.
class CoreUpdateActions : public UpdateActions, public EventListener
{
public:
    CoreUpdateActions(Communicator& communicator, AutoUpdateWidget& screen);
    ~CoreUpdateActions() override;

    bool ignoreUpdate() override;
    bool cancelUpdate() override;
    bool startDownload() override;
    void cancelDownload() override;
    bool installUpdate() override;

    void OnEvent(const CommunicatorEvent& event) override;

private:
    Communicator& m_communicator;
    AutoUpdateWidget& m_screen;
    std::unique_ptr<UpdateDownloader> m_downloader;
};
