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
        // The proxy says which port it listens on once bound; another port is tried when a
        // parallel test took the free one first.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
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
            const std::string log = workDir + "/proxy.log";
            const std::size_t logged = ReadTextFile(log).size();
            if (!m_process.Start(argv, log))
                return false;
            const std::string line = "proxy on 127.0.0.1:" + std::to_string(m_port) + "\n";
            WaitUntil(
                [&] {
                    return m_process.HasExited() || ReadTextFile(log).find(line, logged) != std::string::npos;
                },
                10000);
            if (!m_process.HasExited() && ReadTextFile(log).find(line, logged) != std::string::npos)
                return true;
            m_process.Stop();
        }
        return false;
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
