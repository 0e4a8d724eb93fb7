#include "SippProcess.h"

#include "FreePort.h"
#include "PeerFiles.h"

#include <algorithm>
#include <filesystem>

bool SippProcess::Start(const std::string& scenarioPath, const std::vector<std::string>& args,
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

std::string SippProcess::MessageTrace() const
{
    return ReadTextFile(messagePath_);
}

std::string SippProcess::ErrorTrace() const
{
    return ReadTextFile(errorPath_);
}
