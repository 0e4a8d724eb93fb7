// What the desktop benchmarks share: a private Xvfb; the program, started with a fresh home whose
// first-run answers are stored, and the floor (FloorWindow: a minimal Qt Widgets program of the
// same Qt showing one window), each started on it; the moment a window of theirs is mapped, seen
// on the X server itself; and their resident memory.
#pragma once

#include "ChildProcess.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "XvfbServer.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace bench
{

using Clock = std::chrono::steady_clock;

// The programs a desktop benchmark compares: the floor, then each program named with --program
// (by default the one built with the benchmark).
struct DesktopPrograms
{
    std::string floor = BREVON_FLOOR_PROGRAM;
    std::vector<std::string> programs;
};

inline DesktopPrograms ParseDesktopArguments(int argc, char** argv)
{
    DesktopPrograms programs;
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::string(argv[i]) == "--program")
            programs.programs.push_back(argv[++i]);
    }
    if (programs.programs.empty())
        programs.programs.push_back(BREVON_PROGRAM);
    return programs;
}

// The resident set of a process in MiB (VmRSS); 0 when it cannot be read.
inline double ResidentMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
    {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// Watches the top-level windows of one X display being mapped, from an X connection of its own.
class WindowWatch
{
public:
    explicit WindowWatch(const std::string& display)
    {
        m_connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection) != 0)
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_splashType = Atom("_NET_WM_WINDOW_TYPE_SPLASH");
        m_windowType = Atom("_NET_WM_WINDOW_TYPE");
        m_name = Atom("_NET_WM_NAME");
        m_utf8 = Atom("UTF8_STRING");
        xcb_flush(m_connection);
    }
    ~WindowWatch() { xcb_disconnect(m_connection); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool IsOpen() const { return xcb_connection_has_error(m_connection) == 0; }

    // Waits for a window named `name` that is no splash screen to be mapped: the moment its map
    // reached this watch and its id; false after `timeoutMs`. Windows mapped before are ignored.
    bool WaitForWindow(const std::string& name, int timeoutMs, Clock::time_point& mapped,
                       xcb_window_t& window)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (IsOpen())
        {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (event == nullptr)
            {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    return false;
                pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
                ::poll(&descriptor, 1, static_cast<int>(left.count()));
                continue;
            }
            const Clock::time_point at = Clock::now();
            const bool isMap = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t candidate = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            std::free(event);
            if (isMap && Name(candidate) == name && !IsSplash(candidate))
            {
                mapped = at;
                window = candidate;
                return true;
            }
        }
        return false;
    }

    // The window's size; 0 by 0 when it cannot be read.
    std::pair<int, int> Size(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr),
            &std::free);
        return geometry ? std::make_pair(int(geometry->width), int(geometry->height)) : std::make_pair(0, 0);
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                m_connection,
                xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>
    Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        return {xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, window, property, type, 0, 1024),
                                       nullptr),
                &std::free};
    }

    std::string Name(xcb_window_t window)
    {
        const auto reply = Property(window, m_name, m_utf8);
        if (!reply)
            return std::string();
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }

    bool IsSplash(xcb_window_t window)
    {
        const auto reply = Property(window, m_windowType, XCB_ATOM_ATOM);
        if (!reply)
            return false;
        const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / static_cast<int>(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
        {
            if (types[i] == m_splashType)
                return true;
        }
        return false;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_splashType = XCB_ATOM_NONE;
    xcb_atom_t m_windowType = XCB_ATOM_NONE;
    xcb_atom_t m_name = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
};

// One start of the program or of the floor on the display, in a fresh home of its own (the
// program's first-run answers stored, operator 1: KV-UK), measured from the moment it is
// started.
class DesktopRun
{
public:
    DesktopRun(const XvfbServer& xvfb, const std::string& program, const std::vector<std::string>& arguments)
    {
        const std::string settings =
            m_environment.MakeDirectory("home/.config/zel-software") + "/KorvaneBrevon.conf";
        std::ofstream(settings)
            << "[General]\nInstallOperator=1\nInstallLanguage=en_GB\nAcceptedEulaVersion=1\n";
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_started = Clock::now();
        m_running = m_process.Start(argv, m_environment.File("program.log"),
                                    {{"DISPLAY", xvfb.Display()}, {"QT_QPA_PLATFORM", "xcb"}});
    }

    bool IsRunning() const { return m_running; }
    pid_t Pid() const { return m_process.Pid(); }
    Clock::time_point Started() const { return m_started; }
    ChildProcess& Process() { return m_process; }
    // The program's own log file.
    std::string LogText() const
    {
        std::ifstream in(m_environment.File("home/.local/share/Korvane Brevon/brevon.log"));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    TempEnvironment m_environment;
    ChildProcess m_process;
    Clock::time_point m_started;
    bool m_running = false;
};

inline double MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The private Xvfb of one benchmark run, in a folder of its own, and the watch on its windows.
class DesktopDisplay
{
public:
    // False, said on stderr, when Xvfb does not start or cannot be watched.
    bool Start()
    {
        if (!XvfbServer::Available() || !m_xvfb.Start(m_environment.MakeDirectory("xvfb")))
        {
            std::fprintf(stderr, "Xvfb did not start (scripts/install-deps.sh installs it): %s\n",
                         m_xvfb.LogText().c_str());
            return false;
        }
        m_watch = std::make_unique<WindowWatch>(m_xvfb.Display());
        if (m_watch->IsOpen())
            return true;
        std::fprintf(stderr, "no X connection to %s\n", m_xvfb.Display().c_str());
        return false;
    }

    const XvfbServer& Xvfb() const { return m_xvfb; }
    WindowWatch& Watch() { return *m_watch; }
    TempEnvironment& Environment() { return m_environment; }

private:
    TempEnvironment m_environment;
    XvfbServer m_xvfb;
    std::unique_ptr<WindowWatch> m_watch;
};

} // namespace bench
