#pragma once

#include "CLString.h"
#include "Service.h"

class Communicator;
class FileLogger;

// Service 4, the first to start: owns the file sink of the logger. Set-up creates it in the
// application-data folder with a 50 MiB limit; every log-in reconfigures its folder and size limit
// and the logger's level mask from CM_PROP_LOG_PATH, CM_PROP_LOG_MAXSIZE and CM_PROP_LOG_LEVEL.
// Log-out leaves the sink attached; the destructor detaches and deletes it.
//
// Set-up runs on the GUI thread, Start and Stop on the walk's thread; the walk never runs them
// at the same time, so the service takes no lock of its own.
class LoggerManager : public Service
{
public:
    static constexpr unsigned int DEFAULT_MAX_SIZE_MIB = 50;

    explicit LoggerManager(Communicator* communicator);
    ~LoggerManager() override;

    // The file sink in the application-data folder; always true.
    bool Setup() override;
    // Follows the log properties; always success.
    CLStatusCode Start() override;
    // Does nothing; always success.
    CLStatusCode Stop() override;

    // Replaces the file sink unless the one in use already writes into the same folder with the
    // same limit. An empty folder is the application-data folder; "${AppDataDir}" (any letter case)
    // at the start of the folder stands for it. The folder is not created when it is missing.
    void configureFileLogger(const CLString& folder, unsigned int sizeMiB);

    // When the sink's file cannot be opened, the log is silent: the first time for a path this is
    // said on the standard error, and the error log takes it as an entry at its next start (once).
    // The entry's text and the system error; false when there is none waiting. The walk's thread.
    bool TakeUnwritableLog(CLString& description, int& error);

    // Whether a file sink is set up and its file open. Any thread.
    bool IsFileLogOpen() const;

    Communicator* GetCommunicator() const { return m_communicator; }
    // The folder and the size limit (MiB) of the sink in use; empty and 0 before set-up.
    const CLString& GetLogFolder() const { return m_folder; }
    unsigned int GetMaxSizeMiB() const { return m_sizeMiB; }

private:
    CLString ResolveFolder(const CLString& folder) const;
    void ReportUnwritable(const CLString& path, int error);

    Communicator* m_communicator;
    FileLogger* m_fileLogger = nullptr;
    CLString m_folder;
    unsigned int m_sizeMiB = 0;
    // The log path last said to be unwritable on the standard error.
    CLString m_reportedPath;
    // The entry waiting for the error log: empty when none.
    CLString m_unwritable;
    int m_unwritableError = 0;
};
