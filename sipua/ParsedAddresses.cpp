#include "ParsedAddresses.h"

namespace sipua
{

namespace
{

template <typename T> T* CopyOf(T* parsed)
{
    return parsed ? reinterpret_cast<T*>(belle_sip_object_clone(BELLE_SIP_OBJECT(parsed))) : nullptr;
}

template <typename T> void Release(std::map<std::string, T*>& parsed)
{
    for (auto& [text, object] : parsed)
    {
        if (object)
            belle_sip_object_unref(object);
    }
    parsed.clear();
}

} // namespace

template <typename T, typename Parse>
T* ParsedAddresses::Parsed(std::map<std::string, T*>& parsed, const std::string& text, Parse parse)
{
    auto found = parsed.find(text);
    if (found == parsed.end())
    {
        T* object = parse(text.c_str());
        if (object)
            belle_sip_object_ref(object);
        found = parsed.emplace(text, object).first;
    }
    return found->second;
}

ParsedAddresses::~ParsedAddresses()
{
    Release(addresses_);
    Release(uris_);
}

belle_sip_header_address_t* ParsedAddresses::Address(const std::string& text)
{
    return CopyOf(Parsed(addresses_, text, &belle_sip_header_address_parse));
}

belle_sip_uri_t* ParsedAddresses::Uri(const std::string& text)
{
    return CopyOf(Parsed(uris_, text, &belle_sip_uri_parse));
}

bool ParsedAddresses::ParsesAsAddress(const std::string& text)
{
    return Parsed(addresses_, text, &belle_sip_header_address_parse) != nullptr;
}

bool ParsedAddresses::ParsesAsUri(const std::string& text)
{
    return Parsed(uris_, text, &belle_sip_uri_parse) != nullptr;
}

} // namespace sipua
