#pragma once

#include <map>
#include <optional>
#include <string>

// A fresh temporary folder that HOME, the XDG folders and TMPDIR point into for the
// lifetime of the object. Proxy variables are unset so no test talks to a proxy by
// accident. The destructor restores every variable and removes the folder.
class TempEnvironment
{
public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment&) = delete;
    TempEnvironment& operator=(const TempEnvironment&) = delete;

    std::string Path() const { return path_; }
    // The absolute path of `name` inside the folder (the file is not created).
    std::string File(const std::string& name) const;
    // Creates (with parents) and returns the sub-folder `name`.
    std::string MakeDirectory(const std::string& name) const;

private:
    void Override(const std::string& name, const std::optional<std::string>& value);

    std::string path_;
    std::map<std::string, std::optional<std::string>> saved_;
};
