// Resource-list NOTIFY bodies (RFC 4662): a "multipart/related" body whose root part is an RLMI
// list ("application/rlmi+xml") and whose other parts are the resources' PIDF documents. Any
// thread; nothing is shared.
#pragma once

#include <belle-sip/belle-sip.h>

#include <string>
#include <utility>
#include <vector>

#include "PresenceDocuments.h"

namespace sipua
{

struct MultipartPart
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t start = 0; // the content within the body
    std::size_t length = 0;
};

struct RlmiName
{
    std::string text;
    std::string lang;
};

struct RlmiInstance
{
    std::string id;
    std::string state;
    std::string reason; // may be empty
    std::string cid;    // may be empty
};

struct RlmiResource
{
    std::string uri;
    std::vector<RlmiName> names;
    std::vector<RlmiInstance> instances;
};

struct RlmiList
{
    std::string uri;
    int version = 0;
    int fullState = 1; // 0 when "fullState" is "false"
    std::string cid;
    std::vector<RlmiName> names;
    std::vector<RlmiResource> resources;
};

// Reads "type", "start" and "boundary" of the ";"-separated Content-Type parameters (quoted
// values unquoted, other parameters skipped); kBadContent on a syntax error.
Status rlmi_parse_multipart_ctype_params(const std::string& parameters, std::string* type, std::string* start,
                                         std::string* boundary);
// Splits |body| at the delimiter lines "--" |boundary|; kBadContent when it is malformed or has
// no part.
Status rlmi_parse_multipart_content(const std::string& body, const std::string& boundary,
                                    std::vector<MultipartPart>* parts);
// kBadContent for text that is not XML or lacks a required attribute.
Status rlmi_parse_xml(const std::string& text, RlmiList* list);
// The part whose "Content-ID" is |cid| (angle brackets aside), or null.
const MultipartPart* rlmi_get_element_content(const std::vector<MultipartPart>& parts,
                                              const std::string& cid);
// The part's header of that name (any case), or null.
const std::string* rlmi_get_header(const MultipartPart& part, const std::string& name);

// Parses a resource-list body into one record per resource, appended to |status|; kBadContent
// for a body that does not match.
Status pjsip_pres_parse_multipart_related(const std::string& parameters, const std::string& body,
                                          PresenceStatus* status);
// The same for a received NOTIFY (its Content-Type parameters and its body).
Status pjsip_pres_parse_multipart_related(belle_sip_request_t* notify, PresenceStatus* status);

} // namespace sipua
