#include "TempEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace
{
std::string BaseTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0' && std::filesystem::is_directory(tmp))
        return tmp;
    return "/tmp";
}

void MakeFolder(const std::string& path, mode_t mode)
{
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
}
} // namespace

TempEnvironment::TempEnvironment()
{
    std::string templ = BaseTempFolder() + "/brevon-test-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("TempEnvironment: mkdtemp failed in " + BaseTempFolder());
    path_ = buffer.data();

    MakeFolder(path_ + "/home", 0700);
    MakeFolder(path_ + "/home/.local/share", 0700);
    MakeFolder(path_ + "/home/.config", 0700);
    MakeFolder(path_ + "/home/.cache", 0700);
    MakeFolder(path_ + "/runtime", 0700);
    MakeFolder(path_ + "/tmp", 0700);

    Override("HOME", path_ + "/home");
    Override("XDG_DATA_HOME", path_ + "/home/.local/share");
    Override("XDG_CONFIG_HOME", path_ + "/home/.config");
    Override("XDG_CACHE_HOME", path_ + "/home/.cache");
    Override("XDG_RUNTIME_DIR", path_ + "/runtime");
    Override("TMPDIR", path_ + "/tmp");
    for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "all_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY"})
        Override(name, std::nullopt);
}

TempEnvironment::~TempEnvironment()
{
    for (const auto& [name, value] : saved_)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempEnvironment::File(const std::string& name) const
{
    return path_ + "/" + name;
}

std::string TempEnvironment::MakeDirectory(const std::string& name) const
{
    std::string path = File(name);
    std::filesystem::create_directories(path);
    return path;
}

void TempEnvironment::Override(const std::string& name, const std::optional<std::string>& value)
{
    if (saved_.find(name) == saved_.end())
    {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}
