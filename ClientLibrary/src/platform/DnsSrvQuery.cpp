#include "DnsSrvQuery.h"

#include <algorithm>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cstring>
#include <netinet/in.h>
#include <resolv.h>

DnsSrvQuery::DnsSrvQuery(const std::string& server, int port) : m_server(server), m_port(port) {}

bool DnsSrvQuery::Lookup(const std::string& name, std::vector<Record>& records) const
{
    if (name.empty())
        return false;
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0)
        return false;
    if (!m_server.empty())
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        if (inet_pton(AF_INET, m_server.c_str(), &address.sin_addr) != 1)
        {
            res_nclose(&state);
            return false;
        }
        state.nsaddr_list[0] = address;
        state.nscount = 1;
    }

    std::vector<unsigned char> answer(NS_MAXMSG);
    int length =
        res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer.data(), static_cast<int>(answer.size()));
    res_nclose(&state);
    if (length <= 0)
        return false;

    ns_msg message;
    if (ns_initparse(answer.data(), length, &message) != 0)
        return false;
    std::vector<Record> found;
    int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i)
    {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_srv ||
            ns_rr_rdlen(record) < 7)
            continue;
        const unsigned char* data = ns_rr_rdata(record);
        Record srv;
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
                     [](const Record& a, const Record& b)
                     { return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight; });
    if (found.empty())
        return false;
    records.insert(records.end(), found.begin(), found.end());
    return true;
}
