#pragma once

#include "CLBuffer.h"
#include "CLString.h"
#include "Communicator.h"
#include "ErrorLogManager.h"
#include "LoginNameHolder.h"
#include "ServiceManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"
#include "TempEnvironment.h"

#include <memory>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// A Communicator in a fresh temporary home whose storage, settings and error-log services are
// the real ones; every other service is an idle stand-in, and the login service hands out the
// login name the test sets.
class StorageTestEnvironment
{
public:
    class IdleService : public Service
    {
    public:
        explicit IdleService(int id) : Service(CLInteger(id), CLString()) {}
        CLStatusCode Setup(const ServiceConfig&) override { return CLStatusCode(); }
        CLStatusCode Start() override { return CLStatusCode(); }
        CLStatusCode Stop() override { return CLStatusCode(); }
    };

    class TestLogin : public IdleService, public LoginNameHolder
    {
    public:
        TestLogin() : IdleService(7) {}
        CLString GetLoginName() const override { return name; }
        CLString name;
    };

    StorageTestEnvironment()
    {
        for (int id = 0; id < ServiceManager::ServiceCount; ++id)
            ServiceManager::SetServiceCreator(id, [id](ServiceManager&) { return new IdleService(id); });
        ServiceManager::SetServiceCreator(0, [](ServiceManager& manager)
                                          { return new StorageManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(1, [](ServiceManager& manager)
                                          { return new SettingsManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(7,
                                          [this](ServiceManager&)
                                          {
                                              m_login = new TestLogin();
                                              return m_login;
                                          });
        ServiceManager::SetServiceCreator(14, [](ServiceManager& manager)
                                          { return new ErrorLogManager(&manager); });
        m_arguments = {m_program.data()};
        m_count = 1;
        m_communicator = std::make_unique<Communicator>(m_count, m_arguments.data(),
                                                        CLString(L"Korvane Brevon"), CLString(L"2.0.3"));
    }
    ~StorageTestEnvironment()
    {
        m_communicator.reset();
        ServiceManager::ClearServiceCreators();
    }
    StorageTestEnvironment(const StorageTestEnvironment&) = delete;
    StorageTestEnvironment& operator=(const StorageTestEnvironment&) = delete;

    CLStatusCode Initialize() { return m_communicator->Initialize(); }
    Communicator& Core() { return *m_communicator; }
    StorageManager& Storage() { return *m_communicator->Storage(); }
    void SetLogin(const std::string& bytes)
    {
        m_login->name = CLString(bytes.c_str(), CLFixedString::CONVERSION_LATIN1);
    }

    // The application-data folder as a file-system path.
    std::string AppData()
    {
        CLBuffer bytes;
        m_communicator->GetAppDataPath().ToMultiByte(bytes, CLFixedString::CONVERSION_LATIN1, true);
        return reinterpret_cast<const char*>(bytes.GetData());
    }
    std::string GlobalPath() { return AppData() + "/global.db3"; }
    std::string UserPath(const std::string& folder)
    {
        return AppData() + "/" + folder + "/user_SNAPSHOT_2.db3";
    }

    static int Mode(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }

private:
    TempEnvironment m_home;
    std::string m_program = "brevon";
    std::vector<char*> m_arguments;
    int m_count = 0;
    std::unique_ptr<Communicator> m_communicator;
    TestLogin* m_login = nullptr;
};

// Reads and writes a database file through SQLite itself, independently of the program's classes.
class SqliteFile
{
public:
    explicit SqliteFile(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
        {
            sqlite3_close(m_handle);
            m_handle = nullptr;
        }
    }
    ~SqliteFile() { sqlite3_close(m_handle); }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    bool IsOpen() const { return m_handle != nullptr; }
    bool Exec(const std::string& sql)
    {
        return sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The first column of every row, as text ("<null>" for NULL).
    std::vector<std::string> Texts(const std::string& sql)
    {
        std::vector<std::string> texts;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return {"<error>"};
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            texts.push_back(text != nullptr ? text : "<null>");
        }
        sqlite3_finalize(statement);
        return texts;
    }
    long long Number(const std::string& sql)
    {
        const std::vector<std::string> texts = Texts(sql);
        return texts.size() == 1 ? std::stoll(texts[0]) : -1;
    }
    std::vector<std::string> Columns(const std::string& table)
    {
        return Texts("SELECT name FROM pragma_table_info('" + table + "')");
    }

private:
    sqlite3* m_handle = nullptr;
};
