#pragma once

#include <string>
#include <vector>

// One DNS SRV lookup over the system's resolver library, blocking the calling thread (no event
// loop needed). By default the name servers of /etc/resolv.conf are asked; a query made with a
// server asks only that one (tests use a local resolver on a high port).
class DnsSrvQuery
{
public:
    struct Record
    {
        std::string target;
        int port = 0;
        int priority = 0;
        int weight = 0;
    };

    DnsSrvQuery() = default;
    // server: a literal IPv4 address.
    DnsSrvQuery(const std::string& server, int port);

    // The SRV records of `name`, lowest priority first and, within one priority, highest weight
    // first. False when the lookup failed or the name has no SRV record.
    bool Lookup(const std::string& name, std::vector<Record>& records) const;

private:
    std::string m_server;
    int m_port = 53;
};
