#pragma once

#include "CLStatusCode.h"
#include "CLString.h"
#include "EventListener.h"
#include "HTTPSession.h"
#include "Service.h"
#include "UpdateOfferCanceller.h"
#include "XMLParser.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <mutex>

class Communicator;
class HTTPHelper;

// Service 5, the update service. Each start fetches the language files the remote settings
// announce into the application-data folder, fetches or locates the help files, and checks for a
// newer version: a GET of a static XML file ("staticXML") or a POST of a "CheckUpdate" request to
// the update web service (any other type). An offered update holds the start until the user's
// choice ends it: IgnoreUpdate lets the login go on, CancelUpdate fails it.
//
// Start and Stop run on the walk thread (the file downloads block it), the check's answer on the
// GUI thread, IgnoreUpdate and CancelUpdate on the GUI thread (CancelUpdate also from the core's
// abort). The pending offer is taken by one atomic test-and-clear, so it ends exactly once.
class AutoUpdateManager : public EventListener, public XMLParser, public Service, public UpdateOfferCanceller
{
public:
    explicit AutoUpdateManager(Communicator* communicator);
    ~AutoUpdateManager() override;

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    // Ends a running check and forgets a pending offer; success.
    CLStatusCode Stop() override;

    // End a pending offer: the start succeeds with WARN_UPDATE_AVAILABLE, or fails with
    // SC_UPDATE_REQUIRED. False, nothing sent, when no offer is pending.
    bool IgnoreUpdate();
    bool CancelUpdate() override;

    // The start's steps.
    void DownloadLanguageFiles();
    void DownloadHelpFiles();
    // Marks the offer held in the configuration pending and announces it; false when the
    // configuration offers nothing.
    bool CheckValidUpdateSettings();
    // The "CheckUpdate" request.
    void BuildRequest(CLString& contentType, CLString& body) const;
    void OnHTTPResponseEvent(const CommunicatorEvent& event);

    // "major.minor.patch" as a number that orders versions; a missing part counts as 0.
    static unsigned versionStr2Unsigned(const CLString& version);
    // 1 when the version is the current one or newer, 0 when it is the required one or between,
    // -1 when it is older than the required one (the current one when none is required).
    static int versionBoundsCheck(const CLString& version, const CLString& required, const CLString& current);

protected:
    bool Create() override;
    void OnStartElement(const CLFixedString name, const CLHashMap<CLFixedString>& attributes) override;
    void OnEndElement(const CLFixedString name) override;
    void OnCharacterData(const wchar_t* text, int length) override;

private:
    using FileList = QList<QPair<QString, QString>>;

    void OnEndElementStatic(const QString& name);
    // Runs the downloads in order, each pinned to the address of the host of `url` (its English
    // form); false when the host has no address or a download stopped the step (the others only
    // skip a file).
    bool DownloadFiles(const QString& url, const FileList& files);
    // The host's address through the core's resolver; false, with a warning, when it has none.
    bool ResolveHost(const QString& host, QString& address) const;
    void SendResult(const CLStatusCode& status);
    // Removes the check's request and its subscription.
    void EndCheck();
    QString Property(int id) const;
    void SetProperty(int id, const QString& value, bool persist = false);

    Communicator* m_communicator;
    // The check's request and its id, guarded by the lock (the answer arrives on another thread).
    std::mutex m_checkLock;
    HTTPHelper* m_request = nullptr;
    HTTPSession m_session;
    int m_requestId = 0;
    bool m_subscribed = false;
    std::atomic<bool> m_pending{false};
    // The answer's parse: the text since the last end tag and the open elements' path.
    QString m_characters;
    QString m_path;
    bool m_staticForm = false;
    QString m_currentVersion;
    QString m_requiredVersion;
};
