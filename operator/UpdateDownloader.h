#pragma once

#include "CLOutputStream.h"
#include "CLString.h"
#include "HTTPRequest.h"
#include "HTTPSession.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class Communicator;

// One download of the offered update package (CM_PROP_CONF_MANAGEMENT_UPDATE_URL) into the user's
// Downloads folder, reporting DownloadProgressEvent at each whole percent and one
// UpdateDownloaderEvent at the end; InstallUpdate then shows the package in the file manager. The
// package is never run nor made executable: the user installs it.
//
// The package comes only over https, with the certificate and host name checked, and lands only
// inside the Downloads folder: its name is the URL's last segment, which must be a plain file name.
// It is written to "<name>.part" (created new, never through a link; the next free name when an
// earlier run left one) and, when the whole answer arrived, moved to the first free name of
// "<name>", "<stem> (1)<ext>", ...: no file is replaced. A failed or cancelled download leaves no
// file of its own.
//
// StartDownloadUpdate, CancelDownloadUpdate and InstallUpdate run on the GUI thread; the transfer's
// callbacks and the stream's writes on the session's worker thread.
class UpdateDownloader : public HTTPRequest::Callback
{
public:
    // The flag is not used.
    explicit UpdateDownloader(Communicator* communicator, bool unused = false);
    // Ends a running transfer (without events) and removes its partial file.
    virtual ~UpdateDownloader();
    UpdateDownloader(const UpdateDownloader&) = delete;
    UpdateDownloader& operator=(const UpdateDownloader&) = delete;

    // True when the download started; false, with nothing sent and nothing written, for no URL,
    // an invalid one, a host that cannot be resolved or a file that cannot be created. One
    // download per downloader.
    bool StartDownloadUpdate();
    // Abort, pause or resume the running transfer; false without one.
    bool CancelDownloadUpdate();
    bool PauseDownloadUpdate();
    bool ResumeDownloadUpdate();
    // Shows the completed package in the file manager; false before completion or when the
    // desktop cannot show it.
    bool InstallUpdate();
    // The completed package's path (UTF-8 bytes one per unit); empty before completion.
    CLString GetFilePath() const;

    void OnHeadersReceived(const HTTPRequest::Result& result) override;
    void OnRequestFinished(const HTTPRequest::Result& result) override;

private:
    // Writes the body into the partial file and reports progress.
    class UpdateOutputStream : public CLOutputStream
    {
    public:
        explicit UpdateOutputStream(UpdateDownloader& downloader) : m_downloader(downloader) {}
        bool Write(const CLBuffer& buffer) override;
        bool Write(const void* data, unsigned long length) override;
        bool Write(char byte) override;
        bool Flush() override { return true; }
        bool Close() override { return true; }

    private:
        UpdateDownloader& m_downloader;
    };

    bool WriteBody(const void* data, unsigned long length);
    // Closes and removes the partial file, if any.
    void DiscardPartFile();
    // Moves the partial file to the first free name; false when none could be taken.
    bool MoveToFreeName();
    void SendResult(bool result);

    Communicator* m_communicator;
    CLString m_url;
    // The package's name, the Downloads folder and the partial file, as UTF-8 bytes.
    std::string m_fileName;
    std::string m_folder;
    std::string m_partPath;
    int m_fd = -1;
    HTTPSession m_session;
    UpdateOutputStream m_stream;
    HTTPRequest* m_request = nullptr;
    // Worker thread only while the transfer runs.
    std::int64_t m_totalSize = 0;
    std::int64_t m_downloadedSize = 0;
    int m_lastPercent = 0;
    bool m_headersSeen = false;
    bool m_statusOk = false;
    mutable std::mutex m_resultLock;
    std::string m_filePath;
    std::atomic<bool> m_complete{false};
};
