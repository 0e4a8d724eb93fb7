#pragma once

#include <optional>
#include <string>
#include <vector>

// The answer of a test DNS server to one A query.
struct DnsAnswer
{
    int rcode = 0; // 0 no error, 3 name error, ...
    std::vector<std::string> addresses;
};

// Sends one A query for `name` over UDP to 127.0.0.1:port; nullopt when no answer came
// within timeoutMs.
std::optional<DnsAnswer> QueryDnsA(int port, const std::string& name, int timeoutMs);
