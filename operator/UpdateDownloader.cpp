#include "UpdateDownloader.h"

#include "CLBuffer.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "DNSResolver.h"
#include "DownloadProgressEvent.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "LoggerFacade.h"
#include "PlatformDesktop.h"
#include "PlatformFolders.h"
#include "Properties.h"
#include "UpdateDownloaderEvent.h"
#include "XmlParserHelper.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
LoggerFacade logger(L"UpdateDownloader");

const std::uint64_t inactivityTimeoutMs = 20000;
const std::size_t maxNameBytes = 255;
const char* const partSuffix = ".part";
const int maxCandidates = 1000;

// Paths travel as their UTF-8 bytes, one per unit.
CLString Bytes(const std::string& bytes)
{
    return CLString(bytes.c_str(), CLFixedString::CONVERSION_LATIN1);
}

std::string ToBytes(const CLFixedString& path)
{
    return path.ToQStringFromUtf8().toUtf8().toStdString();
}

// A name that stays inside its folder and is no hidden file: not empty, "." or "..", no "/", "\",
// NUL or control character, no leading ".", at most 255 bytes of valid UTF-8.
bool IsPlainFileName(const QByteArray& name)
{
    if (name.isEmpty() || name.size() > static_cast<int>(maxNameBytes) || name.startsWith('.'))
        return false;
    for (const char byte : name)
    {
        const auto unit = static_cast<unsigned char>(byte);
        if (unit < 0x20 || unit == 0x7f || unit == '/' || unit == '\\')
            return false;
    }
    return QString::fromUtf8(name).toUtf8() == name;
}

// "App Setup.dmg", then "App Setup (1).dmg", "App Setup (2).dmg", ...
std::string Candidate(const std::string& name, int number)
{
    if (number == 0)
        return name;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return stem + " (" + std::to_string(number) + ")" + extension;
}

// Moves the file to `to` unless something of that name exists. False with errno set.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a new link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}
} // namespace

UpdateDownloader::UpdateDownloader(Communicator* communicator, bool)
    : m_communicator(communicator), m_stream(*this)
{
}

UpdateDownloader::~UpdateDownloader()
{
    // The request goes first: it ends a running transfer without calling back.
    delete m_request;
    m_request = nullptr;
    if (!m_complete)
        DiscardPartFile();
}

bool UpdateDownloader::StartDownloadUpdate()
{
    if (m_request != nullptr)
        return false;
    CLString configured;
    m_communicator->Configuration()->GetPropertyValue(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL,
                                                      configured);
    const QString url = configured.ToQStringExact();
    if (url.isEmpty())
        return false;
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    const QByteArray name = QByteArray::fromPercentEncoding(url.mid(slash + 1).toUtf8());
    // Only https brings the package, checked against the server's certificate and name.
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) || slash <= 7 ||
        !IsPlainFileName(name))
    {
        logger.Error("StartDownloadUpdate",
                     CLString::Format(L"Invalid download URL: '%s'", XmlParserHelper::Text(url).ToUnicode()));
        return false;
    }
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString host = parsed.host(QUrl::FullyDecoded);
    DNSResolver resolver;
    CLString address;
    if (!parsed.isValid() || host.isEmpty() ||
        !resolver.resolveForConnection(XmlParserHelper::Text(host), address))
    {
        logger.Warning("StartDownloadUpdate", CLString::Format(L"Unable to resolve domain %s!",
                                                               XmlParserHelper::Text(host).ToUnicode()));
        return false;
    }
    // The name stays in the URL, so TLS checks the certificate against it.
    logger.Trace("StartDownloadUpdate",
                 CLString::Format(L"Download host %s pinned to %s", XmlParserHelper::Text(host).ToUnicode(),
                                  address.ToUnicode()));

    const CLString downloads = MacDownloadsPath();
    if (downloads.IsEmpty() || !MacCreateFolder(downloads))
    {
        logger.Error("StartDownloadUpdate", CLString(L"No Downloads folder"));
        return false;
    }
    m_folder = ToBytes(downloads);
    if (m_folder.back() != '/')
        m_folder += '/';
    m_fileName = name.toStdString();
    // A partial file left by an earlier run is not ours to replace: the next free name is taken.
    int error = EEXIST;
    for (int number = 0; m_fd < 0 && error == EEXIST && number < maxCandidates; ++number)
    {
        m_partPath = m_folder + Candidate(m_fileName + partSuffix, number);
        m_fd = ::open(m_partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        error = m_fd < 0 ? errno : 0;
    }
    if (m_fd < 0)
    {
        logger.Error("StartDownloadUpdate",
                     CLString::Format(L"Could not create '%s' (errno %d)",
                                      QString::fromStdString(m_partPath).toStdWString().c_str(), error));
        m_partPath.clear();
        return false;
    }

    m_url = XmlParserHelper::Text(url);
    m_totalSize = 0;
    m_downloadedSize = 0;
    m_lastPercent = 0;
    m_headersSeen = false;
    m_statusOk = false;
    m_session.SetUserAgent(HTTPHelper::UserAgent(m_communicator->GetUserAgentId()));
    m_request = new HTTPRequest(m_session);
    m_request->SetInactivityTimeout(inactivityTimeoutMs);
    m_request->SetCallback(this);
    m_request->SetSSLVerifyHost(HTTPRequest::SSL_VERIFY_HOST_CHECK);
    m_request->SetSSLVerifyPeer(true, HTTPHelper::CaFile(m_communicator));
    m_request->PinHostAddress(XmlParserHelper::Text(host), parsed.port(443), address);
    if (m_request->StartGet(m_url, m_stream))
        return true;
    logger.Error("StartDownloadUpdate", CLString(L"Could not start the download"));
    delete m_request;
    m_request = nullptr;
    DiscardPartFile();
    return false;
}

bool UpdateDownloader::CancelDownloadUpdate()
{
    return m_request != nullptr && m_request->Abort();
}

bool UpdateDownloader::PauseDownloadUpdate()
{
    return m_request != nullptr && m_request->Pause();
}

bool UpdateDownloader::ResumeDownloadUpdate()
{
    return m_request != nullptr && m_request->Resume();
}

bool UpdateDownloader::InstallUpdate()
{
    const CLString path = GetFilePath();
    if (path.IsEmpty())
    {
        logger.Warning("InstallUpdate", CLString(L"No completed download to show"));
        return false;
    }
    return PlatformRevealFile(path);
}

CLString UpdateDownloader::GetFilePath() const
{
    if (!m_complete)
        return CLString();
    std::lock_guard<std::mutex> lock(m_resultLock);
    return Bytes(m_filePath);
}

void UpdateDownloader::OnHeadersReceived(const HTTPRequest::Result& result)
{
    m_headersSeen = true;
    const int status = result.GetStatusCode();
    if (status < 200 || status > 299)
    {
        m_statusOk = false;
        SendResult(false);
        return;
    }
    m_statusOk = true;
    bool valid = false;
    const long long length = result.GetHeader(CLString(L"content-length")).ToQString().toLongLong(&valid);
    m_totalSize = valid && length > 0 ? length : 0;
    m_downloadedSize = 0;
    m_lastPercent = 0;
}

bool UpdateDownloader::WriteBody(const void* data, unsigned long length)
{
    // Only the body of a 2xx answer is the package: anything else ends the transfer.
    if (!m_statusOk || m_fd < 0)
        return false;
    m_downloadedSize += static_cast<std::int64_t>(length);
    const int percent = m_totalSize > 0 ? static_cast<int>(m_downloadedSize * 100 / m_totalSize) : 0;
    if (percent > m_lastPercent)
    {
        m_lastPercent = percent;
        DownloadProgressEvent progress;
        progress.SetTotalSize(m_totalSize);
        progress.SetDownloadedSize(m_downloadedSize);
        m_communicator->Events().SendEvent(progress);
    }
    const auto* bytes = static_cast<const char*>(data);
    unsigned long written = 0;
    while (written < length)
    {
        const ssize_t n = ::write(m_fd, bytes + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<unsigned long>(n);
    }
    return true;
}

void UpdateDownloader::OnRequestFinished(const HTTPRequest::Result& result)
{
    const int status = result.GetStatusCode();
    const bool statusOk = status >= 200 && status <= 299;
    // A complete 2xx answer only: a redirection is not followed, a short body fails.
    const bool complete =
        result.IsSuccess() && statusOk && (m_totalSize == 0 || m_downloadedSize == m_totalSize);
    if (!complete)
    {
        // A refusing answer without a body never reached the headers' report.
        if (!m_headersSeen && status != 0 && !statusOk)
            SendResult(false);
        logger.Warning("OnRequestFinished", CLString::Format(L"Download failed: error %d, HTTP status %d",
                                                             static_cast<int>(result.GetError()), status));
        DiscardPartFile();
        SendResult(false);
        return;
    }
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!closed || !MoveToFreeName())
    {
        logger.Error("OnRequestFinished", CLString::Format(L"Could not store the package (errno %d)", errno));
        DiscardPartFile();
        SendResult(false);
        return;
    }
    m_complete = true;
    SendResult(true);
}

bool UpdateDownloader::MoveToFreeName()
{
    for (int number = 0; number < maxCandidates; ++number)
    {
        const std::string target = m_folder + Candidate(m_fileName, number);
        if (RenameNoReplace(m_partPath, target))
        {
            std::lock_guard<std::mutex> lock(m_resultLock);
            m_filePath = target;
            m_partPath.clear();
            logger.Info("MoveToFreeName",
                        CLString::Format(L"Package saved as '%s'",
                                         QString::fromStdString(target).toStdWString().c_str()));
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void UpdateDownloader::DiscardPartFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_partPath.empty())
        ::unlink(m_partPath.c_str());
    m_partPath.clear();
}

void UpdateDownloader::SendResult(bool result)
{
    m_communicator->Events().SendEvent(UpdateDownloaderEvent(result));
}

bool UpdateDownloader::UpdateOutputStream::Write(const CLBuffer& buffer)
{
    return m_downloader.WriteBody(buffer.GetData(), buffer.GetPosition());
}

bool UpdateDownloader::UpdateOutputStream::Write(const void* data, unsigned long length)
{
    return m_downloader.WriteBody(data, length);
}

bool UpdateDownloader::UpdateOutputStream::Write(char byte)
{
    return m_downloader.WriteBody(&byte, 1);
}
