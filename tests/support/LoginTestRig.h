#pragma once

#include "ConnectivityManager.h"
#include "HttpsServer.h"
#include "LoginManager.h"
#include "OperatorFile.h"
#include "OperatorTestRig.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "ServiceResultEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The operator rig with the real connectivity and login services, the lab operator file pointing
// at an HTTPS test server, and the GUI-thread bridge: answers arrive on the test's event loop.
namespace LoginTestRig
{
using OperatorTestRig::Text;

// Records the ServiceResultEvents of the login service.
class ResultRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (ServiceResultEvent::GetServiceID(event).Value() == 7)
            results.push_back(ServiceResultEvent::GetServiceResult(event));
    }
    std::vector<CLStatusCode> results;
};

class Rig
{
public:
    Rig()
    {
        ServiceManager::SetServiceCreator(
            6, [](ServiceManager& manager) -> Service* { return new ConnectivityManager(&manager); });
        ServiceManager::SetServiceCreator(
            7, [](ServiceManager& manager) -> Service* { return new LoginManager(&manager); });
    }
    ~Rig() { Drop(); }

    // Starts the server and runs the program with the lab file and that operating company.
    bool Run(const std::string& company, bool tls = true, const std::string& version = "2.0.3")
    {
        base.version = version;
        const std::string dir = base.environment.MakeDirectory("lab");
        if (!server.Start(base.environment.MakeDirectory("server"), tls))
            return false;
        OperatorFile::LabValues values;
        values.httpsPort = server.Port();
        values.caCertPath = server.CaCertPath();
        auto file = OperatorFile::Lab(dir, values);
        if (!file)
            return false;
        if (base.Run({"-config", file->Path(), "-opCo", company}) != CLStatusCode())
            return false;
        bridge = std::make_unique<QtCommunicatorEventListener>(base.communicator->Events());
        base.communicator->Events().SetMainListener(bridge.get());
        base.communicator->Events().ConnectEvent(&recorder, ServiceResultEvent::EventType);
        return true;
    }

    void Drop()
    {
        if (bridge)
        {
            Login().Stop();
            base.communicator->Events().DisconnectEvent(&recorder, ServiceResultEvent::EventType);
            base.communicator->Events().SetMainListener(nullptr);
            bridge.reset();
        }
        base.Drop();
    }

    LoginManager& Login() { return *base.communicator->Login(); }
    ConfigurationManager& Configuration() { return *base.Configuration(); }
    void Set(Properties::Property id, const std::string& value)
    {
        Configuration().SetPropertyValue(id, Text(value), false);
    }

    // Start with these credentials; a pending start is run until its result arrives.
    CLStatusCode Start(const std::string& user, const std::string& password)
    {
        Login().SetUserCredentials(Text(user), Text(password));
        return Finish(Login().Start());
    }
    CLStatusCode Finish(const CLStatusCode& started)
    {
        if (started != zel::makeCLStatusCode(zel::SC_PENDING))
            return started;
        const size_t before = recorder.results.size();
        if (!RunEventsUntil([&] { return recorder.results.size() > before; }))
            return zel::makeCLStatusCode(zel::SC_TIMED_OUT);
        return recorder.results.back();
    }

    int Converted()
    {
        CommunicatorDiagnosticValue value = 99;
        Login().ConvertDiagnosticValue(static_cast<unsigned>(Login().GetDiagnostic()), value);
        return value;
    }

    OperatorTestRig::Rig base;
    HttpsServer server;
    ResultRecorder recorder;
    std::unique_ptr<QtCommunicatorEventListener> bridge;
};

inline std::string Str(const CLFixedString& text)
{
    return text.ToQString().toStdString();
}

// A SOAP answer whose Root holds these children.
inline std::string SoapAnswer(const std::string& rootContent)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><LoginPCClientResponse>"
           "<LoginPCClientResult><Root>" +
           rootContent + "</Root></LoginPCClientResult></LoginPCClientResponse></soap:Body></soap:Envelope>";
}
} // namespace LoginTestRig
