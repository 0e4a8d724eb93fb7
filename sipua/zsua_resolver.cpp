// The API's name resolution: the application's name servers and A queries, answered through slot 7.
#include <vector>

#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

// A longer host or server name is cut to this length, not refused.
constexpr std::size_t kHostMax = 255;
// Length of the fixed DNS header: six fields of 16 bits, namely the id, the flags and four record
// counts.
constexpr int kHeaderSize = 12;

// Reads a number in network byte order, so the bytes 1 and 2 give 1 * 256 + 2 = 258. The caller
// must make sure that both bytes lie within the packet.
int Count16(const unsigned char* packet, int offset)
{
    return (packet[offset] << 8) | packet[offset + 1];
}

// Resolver thread: one call of slot 7 per posted query.
void on_resolver_query_cb(Status status, const unsigned char* packet, int length)
{
    auto* slot = internal_data.callbacks.on_resolver_query_cb;
    if (!slot)
    {
        log_warn("on_resolver_query_cb: received query answer without a callback defined");
        return;
    }
    // The length test has to come before the header is read, because the counts are taken from
    // offsets up to 11.
    if (status != kSuccess || !packet || length < kHeaderSize)
    {
        log_error("on_resolver_query_cb: Unable to resolve host (error=%d)!", status);
        // A name that does not exist is a valid answer with no addresses, hence ZSUA_TRUE. Other
        // failures give ZSUA_FALSE, so the application can tell the two apart.
        slot(status == kDnsNameError ? ZSUA_TRUE : ZSUA_FALSE, nullptr, 0);
        return;
    }
    int answers = Count16(packet, 6);
    log_debug("on_resolver_query_cb: HEADER %d > qd %d an %d ns %d ar %d", Count16(packet, 0),
              Count16(packet, 4), answers, Count16(packet, 8), Count16(packet, 10));
    std::vector<std::string> found;
    // Drops whatever was collected before parsing failed, so that no partial list is delivered.
    if (!DnsResolver::ParseARecords(packet, length, &found))
        found.clear();
    std::vector<std::wstring> texts;
    for (std::size_t i = 0; i < found.size(); ++i)
    {
        texts.push_back(ToWide(found[i]));
        log_debug("on_resolver_query_cb: \t%d - Resolved %s", static_cast<int>(i), found[i].c_str());
    }
    // The pointers are gathered in a second pass, after the last text is stored. Growing the
    // vector of texts moves its strings and could invalidate pointers taken earlier.
    std::vector<const wchar_t*> addresses;
    for (const std::wstring& text : texts)
        addresses.push_back(text.c_str());
    // The array and its texts are locals of this function, so the application has to copy what it
    // wants to keep before the slot returns.
    slot(ZSUA_TRUE, addresses.empty() ? nullptr : addresses.data(), static_cast<unsigned>(addresses.size()));
}

} // namespace

} // namespace sipua

using namespace sipua;

extern "C"
{

    zsua_error zsua_resolver_set_ns(const wchar_t** servers, const int* ports, unsigned count,
                                    unsigned cache_time)
    {
        ApiCall api;
        if (!api)
            return ZSUA_ERR_NOT_INITIALIZED;
        register_thread();
        // A null list is accepted with a count of 0, which hands the resolver an empty list.
        if (!servers && count > 0)
            return ZSUA_ERR_INVALID_PARAMS;
        std::vector<DnsResolver::NameServer> list;
        for (unsigned i = 0; i < count; ++i)
        {
            std::string name = ToNarrow(servers[i]);
            if (name.size() > kHostMax)
                name.resize(kHostMax);
            DnsResolver::NameServer server;
            server.address = name;
            // Without a port array each server keeps the default port of NameServer.
            if (ports)
                server.port = static_cast<unsigned short>(ports[i]);
            log_info("zsua_resolver_set_ns: Setting name server %d - %s", static_cast<int>(i), name.c_str());
            list.push_back(server);
        }
        Status status = internal_data.resolver->SetNameServers(list, cache_time);
        if (status != kSuccess)
        {
            log_error("zsua_resolver_set_dns: unable to set name servers (error_code=%d)", status);
            return ZSUA_ERR_UNKNOWN;
        }
        return ZSUA_SUCCESS;
    }

    // Only posts the query. Success says nothing about the host: the answer comes later on the
    // resolver thread, through on_resolver_query_cb.
    zsua_error zsua_resolver_query(const wchar_t* host)
    {
        ApiCall api;
        if (!api)
            return ZSUA_ERR_NOT_INITIALIZED;
        register_thread();
        std::string name = ToNarrow(host);
        if (name.size() > kHostMax)
            name.resize(kHostMax);
        Status status = internal_data.resolver->QueryA(name, &on_resolver_query_cb);
        if (status != kSuccess)
        {
            log_error("zsua_resolver_query: unable to post query, did you forget to set the name servers? "
                      "(error_code=%d)",
                      status);
            return ZSUA_ERR_UNKNOWN;
        }
        log_info("zsua_resolver_query: posting dns query for host %.*s", static_cast<int>(name.size()),
                 name.c_str());
        return ZSUA_SUCCESS;
    }

} // extern "C"
