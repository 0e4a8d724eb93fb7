#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// A fresh folder made with mkdtemp that HOME, the XDG folders and TMPDIR point into while the
// object lives; the destructor restores the variables and removes the folder.
class TestTempFolder
{
public:
    TestTempFolder()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/cltest-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
        for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_RUNTIME_DIR", "XDG_STATE_HOME"})
        {
            const char* old = std::getenv(name);
            m_saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
            const std::string folder = m_path + "/" + name;
            std::filesystem::create_directories(folder);
            setenv(name, folder.c_str(), 1);
        }
    }
    ~TestTempFolder()
    {
        for (const auto& [name, value] : m_saved)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    TestTempFolder(const TestTempFolder&) = delete;
    TestTempFolder& operator=(const TestTempFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // The absolute path of `name` inside the folder (nothing is created).
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::map<std::string, std::optional<std::string>> m_saved;
};
