#pragma once

#include "CallsController.h"
#include "CallsModel.h"
#include "Communicator.h"
#include "GuiTestMain.h"
#include "OperatorFile.h"
#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The program as `main` builds it, for the tests of its screens: the application object with every
// service, in a fresh home, with the given operator file and operating company current, in English.
// The test program's main creates no application object of its own.
class ApplicationRig
{
public:
    ApplicationRig() { ServiceRegistry::InstallServices(); }
    ~ApplicationRig()
    {
        if (app)
        {
            if (app->communicator()->GetStatus().state == Communicator::COMMUNICATOR_STARTED)
                LogOut();
            EndQtAnimations();
            app.reset();
        }
        ServiceManager::ClearServiceCreators();
    }
    ApplicationRig(const ApplicationRig&) = delete;
    ApplicationRig& operator=(const ApplicationRig&) = delete;

    // Creates and initialises the application object.
    bool Start(const OperatorFile& file, const std::string& company)
    {
        arguments = {"korvane-brevon", "-config", file.Path(), "-opCo", company};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        argc = static_cast<int>(arguments.size());
        app = std::make_unique<QuillonApplication>(argc, argv.data(), "Korvane Brevon", "2.0.3");
        return app->initialize() == CLStatusCode() && app->setCurrentLanguage(QStringLiteral("en_GB"));
    }

    // Logs in through the application object; true once the screens have heard of the start.
    bool LogIn(const QString& user, const QString& password, int timeoutMs = 20000)
    {
        bool started = false;
        const QMetaObject::Connection seen =
            QObject::connect(app.get(), &QuillonApplication::communicatorStateChanged, app.get(),
                             [&](Communicator::State state)
                             { started = started || state == Communicator::COMMUNICATOR_STARTED; });
        const bool asked = app->login(user, password);
        const bool reached = asked && RunEventsUntil([&] { return started; }, timeoutMs);
        QObject::disconnect(seen);
        return reached;
    }
    bool LogOut()
    {
        bool stopped = false;
        const QMetaObject::Connection seen =
            QObject::connect(app.get(), &QuillonApplication::communicatorStateChanged, app.get(),
                             [&](Communicator::State state)
                             { stopped = stopped || state == Communicator::COMMUNICATOR_STOPPED; });
        const bool asked = app->logout();
        const bool reached = asked && RunEventsUntil([&] { return stopped; }, 40000);
        QObject::disconnect(seen);
        return reached;
    }

    Communicator& Core() const { return *app->communicator(); }
    CallsModel& Calls() const { return *app->callsController()->callsListModel(); }

    TempEnvironment environment;
    std::unique_ptr<QuillonApplication> app;

private:
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    int argc = 0;
};
