#pragma once

#include "AutoUpdateAvailableEvent.h"
#include "AutoUpdateManager.h"
#include "DownloadProgressEvent.h"
#include "LoginTestRig.h"
#include "UpdateDownloaderEvent.h"

#include <QFile>
#include <QString>

#include <ostream>

#include <string>
#include <tuple>
#include <vector>

// The login rig with the real update service: the lab operator file, the HTTPS test server and the
// GUI-thread bridge. The test thread stands in for the walk thread when it calls Start.
namespace UpdateTestRig
{
using LoginTestRig::Str;
using OperatorTestRig::Text;

struct Offer
{
    bool mandatory;
    std::string version;
    std::string description;
    bool operator==(const Offer& other) const
    {
        return std::tie(mandatory, version, description) ==
               std::tie(other.mandatory, other.version, other.description);
    }
    friend void PrintTo(const Offer& offer, std::ostream* out)
    {
        *out << "{" << offer.mandatory << ", " << offer.version << ", " << offer.description << "}";
    }
};

// Records what the update service and the downloader announce, on the thread that delivers it.
class UpdateRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (event.GetType() == AutoUpdateAvailableEvent::EventType)
            offers.push_back({AutoUpdateAvailableEvent::GetMandatory(event),
                              Str(AutoUpdateAvailableEvent::GetVersion(event)),
                              Str(AutoUpdateAvailableEvent::GetDescription(event))});
        else if (event.GetType() == ServiceResultEvent::EventType)
        {
            if (ServiceResultEvent::GetServiceID(event).Value() == 5)
                results.push_back(ServiceResultEvent::GetServiceResult(event));
        }
        else if (event.GetType() == DownloadProgressEvent::EventType)
            progress.push_back(DownloadProgressEvent::GetDownloadedSize(event) * 100 /
                               DownloadProgressEvent::GetTotalSize(event));
        else if (event.GetType() == UpdateDownloaderEvent::EventType)
            downloads.push_back(UpdateDownloaderEvent::GetResult(event));
    }
    std::vector<Offer> offers;
    std::vector<CLStatusCode> results;
    std::vector<long long> progress;
    std::vector<bool> downloads;
};

class Rig
{
public:
    Rig() { OperatorTestRig::Install<AutoUpdateManager>(5); }
    ~Rig() { Drop(); }

    bool Run(const std::string& company, const std::string& version = "2.0.3")
    {
        if (!login.Run(company, true, version))
            return false;
        for (const CommunicatorEventType* type :
             {&AutoUpdateAvailableEvent::EventType, &ServiceResultEvent::EventType,
              &DownloadProgressEvent::EventType, &UpdateDownloaderEvent::EventType})
            Communicator().Events().ConnectEvent(&recorder, *type);
        return true;
    }
    void Drop()
    {
        if (login.bridge)
        {
            Update().Stop();
            for (const CommunicatorEventType* type :
                 {&AutoUpdateAvailableEvent::EventType, &ServiceResultEvent::EventType,
                  &DownloadProgressEvent::EventType, &UpdateDownloaderEvent::EventType})
                Communicator().Events().DisconnectEvent(&recorder, *type);
        }
        login.Drop();
    }

    ::Communicator& Communicator() { return *login.base.communicator; }
    AutoUpdateManager& Update() { return *Communicator().AutoUpdate(); }
    void Set(Properties::Property id, const std::string& value) { login.Set(id, value); }
    std::string Value(Properties::Property id) { return login.base.Value(id); }
    std::string Url(const std::string& path) const { return login.server.BaseUrl() + path; }
    void Serve(const std::string& method, const std::string& path, int status, const std::string& body)
    {
        HttpsServer::Response response;
        response.status = status;
        response.body = body;
        login.server.SetResponse(method, path, response);
    }
    size_t Requests() const { return login.server.Requests().size(); }

    // The application-data folder's file, or "<none>".
    std::string AppDataFile(const std::string& name)
    {
        QFile file(Communicator().GetAppDataPath().ToQStringFromUtf8() + "/" + QString::fromStdString(name));
        if (!file.open(QIODevice::ReadOnly))
            return "<none>";
        return file.readAll().toStdString();
    }

    LoginTestRig::Rig login;
    UpdateRecorder recorder;
};
} // namespace UpdateTestRig
