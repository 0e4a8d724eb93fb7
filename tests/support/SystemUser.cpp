#include "SystemUser.h"

#include "PeerFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <random>

bool SystemUser::Add(const std::string& prefix, const std::string& logDir)
{
    Remove();
    if (geteuid() != 0)
        return false;
    logDir_ = logDir;
    std::error_code error;
    std::filesystem::create_directories(logDir, error);
    std::random_device random;
    name_ = prefix + std::to_string(random() % 100000);
    if (!RunToCompletion({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name_},
                         logDir + "/useradd.log"))
        return false;
    added_ = true;
    const passwd* entry = getpwnam(name_.c_str());
    if (entry == nullptr)
    {
        Remove();
        return false;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    return true;
}

void SystemUser::Remove()
{
    if (!added_)
        return;
    RunToCompletion({"userdel", name_}, logDir_ + "/userdel.log");
    added_ = false;
}

std::vector<std::string> SystemUser::As(const std::vector<std::string>& command) const
{
    std::vector<std::string> argv = {"setpriv", "--reuid=" + std::to_string(uid_),
                                     "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}
