#include "DnsLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

DnsLookup::DnsLookup(const std::string& server, int port) : m_server(server), m_port(port) {}

int DnsLookup::Query(const std::string& name, int type, std::vector<unsigned char>& answer) const
{
    if (name.empty())
        return 0;
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0)
        return 0;
    if (!m_server.empty())
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        if (inet_pton(AF_INET, m_server.c_str(), &address.sin_addr) != 1)
        {
            res_nclose(&state);
            return 0;
        }
        state.nsaddr_list[0] = address;
        state.nscount = 1;
    }
    answer.assign(NS_MAXMSG, 0);
    const int length =
        res_nquery(&state, name.c_str(), ns_c_in, type, answer.data(), static_cast<int>(answer.size()));
    res_nclose(&state);
    return length > 0 ? length : 0;
}

bool DnsLookup::ServiceRecords(const std::string& name, std::vector<ServiceRecord>& records) const
{
    std::vector<unsigned char> answer;
    const int length = Query(name, ns_t_srv, answer);
    ns_msg message;
    if (length == 0 || ns_initparse(answer.data(), length, &message) != 0)
        return false;
    std::vector<ServiceRecord> found;
    int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i)
    {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_srv ||
            ns_rr_rdlen(record) < 7)
            continue;
        const unsigned char* data = ns_rr_rdata(record);
        ServiceRecord srv;
        srv.priority = ns_get16(data);
        srv.weight = ns_get16(data + 2);
        srv.port = ns_get16(data + 4);
        char target[NS_MAXDNAME] = {};
        if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) <
            0)
            continue;
        srv.target = target;
        found.push_back(srv);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const ServiceRecord& a, const ServiceRecord& b)
                     { return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight; });
    if (found.empty())
        return false;
    records.insert(records.end(), found.begin(), found.end());
    return true;
}

bool DnsLookup::Addresses(const std::string& name, std::vector<std::string>& addresses) const
{
    if (name.empty())
        return false;
    std::vector<std::string> found;
    const auto add = [&found](const in_addr& address)
    {
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr &&
            std::find(found.begin(), found.end(), text) == found.end())
            found.emplace_back(text);
    };
    if (m_server.empty())
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* results = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &results) != 0)
            return false;
        for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next)
            if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in))
                add(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
        freeaddrinfo(results);
    }
    else
    {
        std::vector<unsigned char> answer;
        const int length = Query(name, ns_t_a, answer);
        ns_msg message;
        if (length == 0 || ns_initparse(answer.data(), length, &message) != 0)
            return false;
        const int count = ns_msg_count(message, ns_s_an);
        for (int i = 0; i < count; ++i)
        {
            ns_rr record;
            if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_a ||
                ns_rr_rdlen(record) != 4)
                continue;
            in_addr address{};
            std::memcpy(&address, ns_rr_rdata(record), 4);
            add(address);
        }
    }
    if (found.empty())
        return false;
    addresses.insert(addresses.end(), found.begin(), found.end());
    return true;
}
