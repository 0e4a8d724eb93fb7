#include "CoreUpdateActions.h"

#include "AutoUpdateManager.h"
#include "Communicator.h"
#include "DownloadProgressEvent.h"
#include "EventDispatcher.h"
#include "UpdateDownloader.h"
#include "UpdateDownloaderEvent.h"

CoreUpdateActions::CoreUpdateActions(Communicator& communicator, AutoUpdateWidget& screen)
    : m_communicator(communicator), m_screen(screen)
{
    m_communicator.Events().ConnectEvent(this, UpdateDownloaderEvent::EventType);
    m_communicator.Events().ConnectEvent(this, DownloadProgressEvent::EventType);
}

CoreUpdateActions::~CoreUpdateActions()
{
    m_communicator.Events().DisconnectEvent(this, DownloadProgressEvent::EventType);
    m_communicator.Events().DisconnectEvent(this, UpdateDownloaderEvent::EventType);
}

bool CoreUpdateActions::ignoreUpdate()
{
    AutoUpdateManager* updates = m_communicator.AutoUpdate();
    return updates && updates->IgnoreUpdate();
}

bool CoreUpdateActions::cancelUpdate()
{
    AutoUpdateManager* updates = m_communicator.AutoUpdate();
    return updates && updates->CancelUpdate();
}

bool CoreUpdateActions::startDownload()
{
    m_downloader = std::make_unique<UpdateDownloader>(&m_communicator);
    return m_downloader->StartDownloadUpdate();
}

void CoreUpdateActions::cancelDownload()
{
    if (m_downloader)
        m_downloader->CancelDownloadUpdate();
}

bool CoreUpdateActions::installUpdate()
{
    return m_downloader && m_downloader->InstallUpdate();
}

// Delivered on the GUI thread by the core's event bridge.
void CoreUpdateActions::OnEvent(const CommunicatorEvent& event)
{
    if (event.GetType() == DownloadProgressEvent::EventType)
        m_screen.downloadProgressed(DownloadProgressEvent::GetTotalSize(event),
                                    DownloadProgressEvent::GetDownloadedSize(event));
    else if (event.GetType() == UpdateDownloaderEvent::EventType)
        m_screen.downloadFinished(UpdateDownloaderEvent::GetResult(event));
}
