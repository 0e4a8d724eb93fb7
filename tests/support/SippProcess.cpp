#include "SippProcess.h"

#include "FreePort.h"
#include "PeerFiles.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace
{

// Whether some process has bound UDP |port| on 127.0.0.1.
bool UdpPortBound(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    close(fd);
    return bound;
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

// Waits until sipp holds its UDP port (at most half a second, which also covers the TCP
// transports); true when it stopped because a port was taken.
bool SippProcess::StoppedForItsPort()
{
    for (int waited = 0; waited < 500; waited += 10)
    {
        if (process_.HasExited())
        {
            const std::string text = process_.LogText() + ErrorTrace();
            return text.find("Unable to bind") != std::string::npos ||
                   text.find("Address already in use") != std::string::npos;
        }
        if (UdpPortBound(port_))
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
