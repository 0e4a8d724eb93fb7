#pragma once

#include "ChildProcess.h"
#include "FreePort.h"
#include "PeerFiles.h"
#include "WaitFor.h"

#include <string>

// The CONNECT proxy of tests/peers/connect_proxy.py on 127.0.0.1: tunnels to local targets, or
// answers 407 with a Basic challenge unless the request carries the required credentials.
class ConnectProxy
{
public:
    ~ConnectProxy() { Stop(); }

    // requiredAuth: "user:password", or empty for none.
    bool Start(const std::string& workDir, const std::string& requiredAuth = "")
    {
        m_dir = workDir;
        m_port = FreePort();
        std::vector<std::string> argv{"/usr/bin/python3",
                                      PeerFile("connect_proxy.py"),
                                      "--port",
                                      std::to_string(m_port),
                                      "--dir",
                                      workDir};
        if (!requiredAuth.empty())
        {
            argv.push_back("--require-auth");
            argv.push_back(requiredAuth);
        }
        return m_process.Start(argv, workDir + "/proxy.log") && WaitForTcpPort(m_port, 10000);
    }
    void Stop() { m_process.Stop(); }

    int Port() const { return m_port; }
    // Every request head received so far.
    std::string Requests() const { return ReadTextFile(m_dir + "/requests.txt"); }

private:
    ChildProcess m_process;
    std::string m_dir;
    int m_port = 0;
};
