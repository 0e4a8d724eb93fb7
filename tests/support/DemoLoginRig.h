#pragma once

#include "CLObjectHashMap.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "EventDispatcher.h"
#include "HttpsServer.h"
#include "OperatorFile.h"
#include "OperatorManager.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "StorageManager.h"
#include "TempEnvironment.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <memory>
#include <string>
#include <vector>

// The whole program's services on the real walks, run with the lab operator file whose outbound
// proxy is a UDP socket of the test and whose web services are an HTTPS server of the test that
// records what reaches it: the demo login needs neither. Events reach the test's event loop
// through the GUI-thread bridge.
class DemoLoginRig : public EventListener
{
public:
    DemoLoginRig()
    {
        ServiceRegistry::InstallServices();
        proxy.bind(QHostAddress(QHostAddress::LocalHost), 0);
    }
    ~DemoLoginRig() override
    {
        if (communicator)
        {
            if (communicator->GetStatus().state == Communicator::COMMUNICATOR_STARTED)
                LogOut();
            communicator->Events().DisconnectEvent(this, CommunicatorStateChangedEvent::EventType);
            communicator->Events().SetMainListener(nullptr);
            bridge.reset();
            communicator.reset();
        }
        ServiceManager::ClearServiceCreators();
    }

    // Starts the program with that operating company current.
    bool Run(const std::string& company)
    {
        if (!web.Start(environment.MakeDirectory("web")))
            return false;
        OperatorFile::LabValues values;
        values.httpsPort = web.Port();
        values.caCertPath = web.CaCertPath();
        values.sipPort = proxy.localPort();
        auto file = OperatorFile::Lab(environment.MakeDirectory("lab"), values);
        if (!file || proxy.localPort() == 0)
            return false;
        return Run(company, *file);
    }
    // The same with the test's own operator file in place of the lab file.
    bool Run(const std::string& company, const OperatorFile& file)
    {
        arguments = {"brevon", "-config", file.Path(), "-opCo", company};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argc = static_cast<int>(argv.size());
        communicator = std::make_unique<Communicator>(argc, argv.data(), CLString(L"Korvane Brevon"),
                                                      CLString(L"2.0.3"));
        if (communicator->Initialize() != CLStatusCode())
            return false;
        bridge = std::make_unique<QtCommunicatorEventListener>(communicator->Events());
        communicator->Events().SetMainListener(bridge.get());
        communicator->Events().ConnectEvent(this, CommunicatorStateChangedEvent::EventType);
        return true;
    }

    bool LogIn(const char* user, const char* password)
    {
        const size_t before = states.size();
        if (!communicator->StartRegistration(CLString(QString::fromUtf8(user)),
                                             CLString(QString::fromUtf8(password))))
            return false;
        return RunEventsUntil([&] { return Reached(before, Communicator::COMMUNICATOR_STARTED); });
    }
    bool LogOut()
    {
        const size_t before = states.size();
        return communicator->StopRegistration() &&
               RunEventsUntil([&] { return Reached(before, Communicator::COMMUNICATOR_STOPPED); });
    }

    bool SetOperator(OperatorManager::OperatorId id)
    {
        return communicator->Operators()->SetCurrentOperator(id);
    }

    // Datagrams that reached the outbound proxy.
    int ProxyDatagrams()
    {
        int count = 0;
        while (proxy.hasPendingDatagrams())
        {
            QByteArray datagram(static_cast<int>(proxy.pendingDatagramSize()), '\0');
            proxy.readDatagram(datagram.data(), datagram.size());
            ++count;
        }
        return count;
    }

    // Rows of a query over the user database, each column read as text (null as "<null>").
    std::vector<std::vector<QString>> Rows(const wchar_t* query, const std::vector<const wchar_t*>& names)
    {
        CLList<CLString> columns;
        for (const wchar_t* name : names)
            columns.Add(new CLString(name));
        CLList<CLObjectHashMap> rows;
        std::vector<std::vector<QString>> result;
        if (!communicator->Storage()->GetList(StorageManager::DATABASE_USER, CLString(query), columns, rows))
            return result;
        for (const CLObjectHashMap* row : rows)
        {
            std::vector<QString> values;
            for (const wchar_t* name : names)
                values.push_back(TextOf(row->Get(CLString(name))));
            result.push_back(values);
        }
        return result;
    }

    static QString TextOf(const CLObject* value)
    {
        if (const auto* text = dynamic_cast<const CLString*>(value))
            return text->ToQStringExact();
        if (const auto* integer = dynamic_cast<const CLInteger*>(value))
            return QString::number(integer->Value());
        if (const auto* wide = dynamic_cast<const CLInt64*>(value))
        {
            long long number = 0;
            wide->GetValue(number);
            return QString::number(number);
        }
        return QStringLiteral("<null>");
    }

    void OnEvent(const CommunicatorEvent& event) override
    {
        states.push_back(CommunicatorStateChangedEvent::GetState(event));
    }

    TempEnvironment environment;
    QUdpSocket proxy;
    HttpsServer web;
    std::unique_ptr<Communicator> communicator;
    std::unique_ptr<QtCommunicatorEventListener> bridge;
    std::vector<int> states;

private:
    bool Reached(size_t before, int state) const
    {
        for (size_t i = before; i < states.size(); ++i)
        {
            if (states[i] == state)
                return true;
        }
        return false;
    }

    std::vector<std::string> arguments;
    std::vector<char*> argv;
    int argc = 0;
};
