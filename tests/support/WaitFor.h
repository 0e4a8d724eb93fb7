#pragma once

#include <functional>
#include <string>

class ChildProcess;

// True once a TCP connection to host:port (a dotted IPv4 address) succeeds (the connection is
// closed again).
bool WaitForTcpPort(int port, int timeoutMs, const char* host = "127.0.0.1");

// True once the process's log holds `text`; false on time-out or when the process has
// ended without writing it.
bool WaitForLogLine(const ChildProcess& process, const std::string& text, int timeoutMs);

// Polls `condition` every 10 ms until it holds or timeoutMs passes.
bool WaitUntil(std::function<bool()> condition, int timeoutMs);
