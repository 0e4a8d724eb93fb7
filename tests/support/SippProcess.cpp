#include "SippProcess.h"

#include "FreePort.h"
#include "PeerFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{

// The inodes of the sockets of |table| ("/proc/net/udp", "/proc/net/tcp") bound to |port| on
// 127.0.0.1 or any address, appended to |inodes|.
void AddSocketInodes(const char* tablePath, int port, std::vector<std::string>* inodes)
{
    std::ifstream table(tablePath);
    std::string line;
    std::getline(table, line); // the heading
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    while (std::getline(table, line))
    {
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        if (local == std::string("0100007F") + wanted || local == std::string("00000000") + wanted)
            inodes->push_back(inode);
    }
}

// Whether process |pid| holds a UDP or TCP socket bound to |port| on 127.0.0.1: another process
// may hold the port sipp was given.
bool HoldsPort(pid_t pid, int port)
{
    std::vector<std::string> inodes;
    AddSocketInodes("/proc/net/udp", port, &inodes);
    AddSocketInodes("/proc/net/tcp", port, &inodes);
    if (inodes.empty() || pid <= 0)
        return false;
    // The process may end while its descriptors are read: every step reports errors, none throws.
    std::error_code error;
    std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
    {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry->path(), unreadable).string();
        for (const std::string& inode : inodes)
        {
            if (target == "socket:[" + inode + "]")
                return true;
        }
    }
    return false;
}

} // namespace

bool SippProcess::Start(const std::string& scenarioPath, const std::vector<std::string>& args,
                        const std::string& workDir)
{
    // A test running beside this one may take the free port before sipp binds it; sipp then
    // stops at once and is started again on another port.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (!StartOnce(scenarioPath, args, workDir))
            return false;
        if (!StoppedForItsPort())
            return true;
        process_.Stop();
    }
    return false;
}

bool SippProcess::StartOnce(const std::string& scenarioPath, const std::vector<std::string>& args,
                            const std::string& workDir)
{
    process_.Stop();
    std::error_code error;
    std::filesystem::create_directories(workDir, error);
    port_ = FreePort();
    messagePath_ = workDir + "/sipp-messages.log";
    errorPath_ = workDir + "/sipp-errors.log";
    std::vector<std::string> argv = {"sipp",
                                     "-sf",
                                     scenarioPath,
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(port_),
                                     "-nostdin",
                                     "-timeout",
                                     std::to_string(timeoutSeconds_) + "s",
                                     "-timeout_error",
                                     "-trace_msg",
                                     "-message_file",
                                     messagePath_,
                                     "-trace_err",
                                     "-error_file",
                                     errorPath_};
    if (std::find(args.begin(), args.end(), "-mp") == args.end())
    {
        mediaPort_ = FreePortBlock(4);
        argv.insert(argv.end(), {"-mp", std::to_string(mediaPort_)});
    }
    else
    {
        mediaPort_ = 0;
    }
    argv.insert(argv.end(), args.begin(), args.end());
    process_.SetWorkingDirectory(workDir);
    return process_.Start(argv, workDir + "/sipp.log");
}

// Waits until sipp holds its port itself (at most 5 s: a loaded machine may be slow to start
// it); true when it stopped because the port was taken.
bool SippProcess::StoppedForItsPort()
{
    for (int waited = 0; waited < 5000; waited += 10)
    {
        if (process_.HasExited())
        {
            const std::string text = process_.LogText() + ErrorTrace();
            return text.find("Unable to bind") != std::string::npos ||
                   text.find("Address already in use") != std::string::npos;
        }
        if (HoldsPort(process_.Pid(), port_))
            return false;
        usleep(10000);
    }
    return false;
}

std::string SippProcess::MessageTrace() const
{
    return ReadTextFile(messagePath_);
}

std::string SippProcess::ErrorTrace() const
{
    return ReadTextFile(errorPath_);
}
