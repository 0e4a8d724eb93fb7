#pragma once

#include "CLInteger.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CommunicatorDiagnosticValue.h"

#include <cstdint>

class AsyncTaskRunner;
class AudioDevicesManager;
class AutoUpdateManager;
class CallsOperations;
class CommunicatorImpl;
class ConfigurationManager;
class ConnectivityManager;
class ContactOperations;
class ErrorLogManager;
class EventDispatcher;
class HistoryManager;
class LoggerManager;
class LoginManager;
class LyncLoginManager;
class MessagingManager;
class OperatorManager;
class PresenceManager;
class Service;
class SessionManager;
class SettingsManager;
class StorageManager;

// The core object: owns the event bus, the task runner and the services, and runs the state
// machine of log-in and log-out. The application creates exactly one and calls Initialize,
// StartRegistration and StopRegistration on the GUI thread.
//
// The accessors of services that live above the core are defined beside those services, so
// calling one needs the library of its service.
class Communicator
{
public:
    enum State
    {
        COMMUNICATOR_UNINITIALIZED = -1,
        COMMUNICATOR_STOPPED = 0,
        COMMUNICATOR_STARTING = 1,
        COMMUNICATOR_STARTED = 2,
        COMMUNICATOR_STOPPING = 3,
        COMMUNICATOR_START_ABORT = 4,
        COMMUNICATOR_STOP_PENDING = 5,
        COMMUNICATOR_START_PENDING = 6,
    };

    struct Status
    {
        State state;
        // The failed service's id in the high 32 bits, its own diagnostic int in the low ones.
        std::uint64_t failure;
        CommunicatorDiagnosticValue diagnostic;
    };

    // "-write-log" "1" (letter case ignored) attaches the console log sink.
    Communicator(int& argc, char** argv, const CLString& applicationName, const CLString& applicationVersion);
    ~Communicator();
    Communicator(const Communicator&) = delete;
    Communicator& operator=(const Communicator&) = delete;

    const CLString& GetApplicationName() const;
    const CLString& GetApplicationVersion() const;
    // The application name without blanks, "/", the version: "KorvaneBrevon/2.0.3".
    const CLString& GetUserAgentId() const;
    // The application-data folder, found and created on the first call that succeeds; empty when
    // it can be neither found nor created. Any thread.
    CLString GetAppDataPath();
    // Always empty on this platform.
    CLString GetMyDocumentsPath();

    EventDispatcher& Events();
    AsyncTaskRunner& AsyncTasks();

    // The service of the id, or null before Initialize.
    Service* GetService(int id) const;
    template <class T> T* ServiceAs(int id) const { return dynamic_cast<T*>(GetService(id)); }

    StorageManager* Storage();
    SettingsManager* Settings();
    ConfigurationManager* Configuration();
    OperatorManager* Operators();
    LoggerManager* Logger();
    AutoUpdateManager* AutoUpdate();
    ConnectivityManager* Connectivity();
    LoginManager* Login();
    SessionManager* Session();
    // Only after Initialize succeeded.
    ContactOperations& Contacts();
    HistoryManager* History();
    AudioDevicesManager* AudioDevices();
    // Only once the calls service has chosen its implementation.
    CallsOperations& CallsAndQueues();
    ErrorLogManager* ErrorLog();
    MessagingManager* ShortMessages();
    PresenceManager* Presence();
    LyncLoginManager* Lync();

    // Creates and sets up every service; the state becomes 0 on success.
    CLStatusCode Initialize();
    // Log-in: in state 0 hands the credentials to the login service and begins the start walk.
    bool StartRegistration(const CLString& userName, const CLString& password);
    // Log-out, or abort of a log-in in progress.
    bool StopRegistration();
    Status GetStatus() const;
    // The outcome of the last failed or aborted start; success otherwise.
    CLStatusCode getLastStatus() const;

private:
    CommunicatorImpl* m_impl;
};
