#pragma once

#include "ChildProcess.h"

#include <string>
#include <sys/types.h>
#include <vector>

// A private X server for the tests and benchmarks that run the real program on screen: Xvfb on a
// display number it picks itself, one 1280x1024 screen of 24 bits, no TCP. The destructor stops it.
class XvfbServer
{
public:
    // False when Xvfb is missing or not ready within 20 s (its log tells why).
    bool Start(const std::string& folder);
    void Stop() { process_.Stop(); }
    // ":N" once started.
    const std::string& Display() const { return display_; }
    std::string LogText() const { return process_.LogText(); }

    // Whether Xvfb and xdotool are installed (scripts/install-deps.sh installs both).
    static bool Available();

    // The ids of the visible windows of process `pid` on this display whose name is exactly
    // `name` (any name when it is empty), found with xdotool; splash screens are left out.
    std::vector<std::string> VisibleWindows(pid_t pid, const std::string& name) const;
    // Saves a picture of the window as a PNG file (ImageMagick's import); false when it fails.
    bool SaveWindowPicture(const std::string& window, const std::string& path) const;
    // Runs xdotool with the arguments on this display, as a user's input or question; true when it
    // ended within 20 s with exit code 0. `output` receives what it printed.
    bool Xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

private:
    ChildProcess process_;
    std::string display_;
};
