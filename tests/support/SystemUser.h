#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A second local account for a test (root only): Add creates a system user without a home or a
// login shell, the destructor (or Remove) deletes it again.
class SystemUser
{
public:
    SystemUser() = default;
    ~SystemUser() { Remove(); }
    SystemUser(const SystemUser&) = delete;
    SystemUser& operator=(const SystemUser&) = delete;

    // A new account named `prefix` and a random number; the tools' output goes to files in
    // `logDir`. False when not root or when useradd fails.
    bool Add(const std::string& prefix, const std::string& logDir);
    void Remove();

    const std::string& Name() const { return name_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }
    // The argument list that runs `command` as this account, without supplementary groups.
    std::vector<std::string> As(const std::vector<std::string>& command) const;

private:
    std::string name_;
    std::string logDir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool added_ = false;
};
