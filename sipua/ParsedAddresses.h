// The SIP addresses and URIs that a client puts into request after request, parsed once: belle-sip
// parses each text with a new parser, which costs far more than copying the parsed object. Every
// function runs with the library lock held.
#pragma once

#include <belle-sip/belle-sip.h>

#include <map>
#include <string>

namespace sipua
{

class ParsedAddresses
{
public:
    ParsedAddresses() = default;
    ~ParsedAddresses();
    ParsedAddresses(const ParsedAddresses&) = delete;
    ParsedAddresses& operator=(const ParsedAddresses&) = delete;

    // A new copy of |text| parsed as a name-address or a URI, owned as the parser's result would
    // be; null when the text does not parse.
    belle_sip_header_address_t* Address(const std::string& text);
    belle_sip_uri_t* Uri(const std::string& text);
    // Whether |text| parses (it is then kept for the copies to come).
    bool ParsesAsAddress(const std::string& text);
    bool ParsesAsUri(const std::string& text);

private:
    template <typename T, typename Parse>
    static T* Parsed(std::map<std::string, T*>& parsed, const std::string& text, Parse parse);

    std::map<std::string, belle_sip_header_address_t*> addresses_; // null: does not parse
    std::map<std::string, belle_sip_uri_t*> uris_;
};

} // namespace sipua
