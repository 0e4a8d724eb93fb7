#include "DigestAuthenticator.h"

#include <strings.h>

#include <cstdio>
#include <random>

namespace sipua
{

namespace
{

std::string NewCnonce()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

std::string Text(const char* value)
{
    return value ? value : "";
}

bool OffersQopAuth(belle_sip_header_www_authenticate_t* challenge)
{
    for (belle_sip_list_t* item = belle_sip_header_www_authenticate_get_qop(challenge); item;
         item = item->next)
    {
        if (strcasecmp(static_cast<const char*>(item->data), "auth") == 0)
            return true;
    }
    return false;
}

// The digest URI as a new URI object: a copy of the request's own URI when the digest names it,
// as it does for every request of ours (copying costs far less than parsing the text again).
belle_sip_uri_t* DigestUri(belle_sip_request_t* request, const std::string& uri)
{
    belle_sip_uri_t* own = belle_sip_request_get_uri(request);
    if (own)
    {
        char* text = belle_sip_object_to_string(own);
        bool same = text && uri == text;
        belle_sip_free(text);
        if (same)
            return BELLE_SIP_URI(belle_sip_object_clone(BELLE_SIP_OBJECT(own)));
    }
    return belle_sip_uri_parse(uri.c_str());
}

} // namespace

void pjsip_auth_create_digest(DigestFields* digest, const std::string& password)
{
    char ha1[33];
    char ha2[33];
    char response[33];
    belle_sip_auth_helper_compute_ha1(digest->userName.c_str(), digest->realm.c_str(), password.c_str(), ha1);
    belle_sip_auth_helper_compute_ha2(digest->method.c_str(), digest->uri.c_str(), ha2);
    if (digest->qop.empty())
    {
        belle_sip_auth_helper_compute_response(ha1, digest->nonce.c_str(), ha2, response);
    }
    else
    {
        belle_sip_auth_helper_compute_response_qop_auth(ha1, digest->nonce.c_str(), 1, digest->cnonce.c_str(),
                                                        digest->qop.c_str(), ha2, response);
    }
    digest->response = response;
}

const Credential* DigestAuthenticator::Find(const std::string& realm) const
{
    for (const Credential& credential : credentials_)
    {
        if (credential.realm.empty() || credential.realm == "*" ||
            strcasecmp(credential.realm.c_str(), realm.c_str()) == 0)
            return &credential;
    }
    return nullptr;
}

Status DigestAuthenticator::Prepare(belle_sip_response_t* response, const std::string& method,
                                    const std::string& uri, bool alreadyAuthorized,
                                    DigestChallenge* challenge) const
{
    challenge->proxy = belle_sip_response_get_status_code(response) == 407;
    challenge->uri = uri;
    challenge->entries.clear();
    const char* headerName = challenge->proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
    const belle_sip_list_t* challenges =
        belle_sip_message_get_headers(BELLE_SIP_MESSAGE(response), headerName);
    if (!challenges)
        return kNoCredential;
    for (const belle_sip_list_t* item = challenges; item; item = item->next)
    {
        auto* offered = BELLE_SIP_HEADER_WWW_AUTHENTICATE(item->data);
        if (strcasecmp(Text(belle_sip_header_www_authenticate_get_scheme(offered)).c_str(), "Digest") != 0)
            continue;
        std::string algorithm = Text(belle_sip_header_www_authenticate_get_algorithm(offered));
        if (!algorithm.empty() && strcasecmp(algorithm.c_str(), "MD5") != 0)
            continue;
        if (alreadyAuthorized && !belle_sip_header_www_authenticate_is_stale(offered))
            return kFailedCredential;

        DigestChallenge::Entry entry;
        DigestFields& fields = entry.fields;
        fields.realm = Text(belle_sip_header_www_authenticate_get_realm(offered));
        const Credential* credential = Find(fields.realm);
        if (!credential)
            return kNoCredential;
        entry.credential = *credential;
        fields.userName = credential->userName;
        fields.nonce = Text(belle_sip_header_www_authenticate_get_nonce(offered));
        fields.opaque = Text(belle_sip_header_www_authenticate_get_opaque(offered));
        fields.algorithm = algorithm;
        fields.qop = OffersQopAuth(offered) ? "auth" : "";
        fields.cnonce = NewCnonce();
        fields.uri = uri;
        fields.method = method;
        challenge->entries.push_back(std::move(entry));
    }
    return kSuccess;
}

bool DigestChallenge::NeedsCallback() const
{
    for (const Entry& entry : entries)
    {
        if (entry.credential.dataType == Credential::kExternal && entry.credential.callback)
            return true;
    }
    return false;
}

Status DigestChallenge::Compute()
{
    for (Entry& entry : entries)
    {
        const Credential& credential = entry.credential;
        if (credential.dataType == Credential::kExternal && credential.callback)
        {
            Status status = credential.callback(entry.fields, credential, entry.fields.method, &entry.fields);
            if (status != kSuccess)
                return status;
        }
        else
        {
            pjsip_auth_create_digest(&entry.fields, credential.data);
        }
    }
    return kSuccess;
}

void DigestChallenge::AddHeaders(belle_sip_request_t* request) const
{
    for (const Entry& entry : entries)
    {
        const DigestFields& fields = entry.fields;
        belle_sip_header_authorization_t* authorization =
            proxy ? BELLE_SIP_HEADER_AUTHORIZATION(belle_sip_header_proxy_authorization_new())
                  : belle_sip_header_authorization_new();
        belle_sip_header_authorization_set_scheme(authorization, "Digest");
        belle_sip_header_authorization_set_username(authorization, fields.userName.c_str());
        belle_sip_header_authorization_set_realm(authorization, fields.realm.c_str());
        belle_sip_header_authorization_set_nonce(authorization, fields.nonce.c_str());
        belle_sip_header_authorization_set_uri(authorization, DigestUri(request, uri));
        belle_sip_header_authorization_set_response(authorization, fields.response.c_str());
        if (!fields.algorithm.empty())
            belle_sip_header_authorization_set_algorithm(authorization, fields.algorithm.c_str());
        if (!fields.opaque.empty())
            belle_sip_header_authorization_set_opaque(authorization, fields.opaque.c_str());
        if (!fields.qop.empty())
        {
            belle_sip_header_authorization_set_qop(authorization, fields.qop.c_str());
            belle_sip_header_authorization_set_nonce_count(authorization, 1);
            belle_sip_header_authorization_set_cnonce(authorization, fields.cnonce.c_str());
        }
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(request), BELLE_SIP_HEADER(authorization));
    }
}

} // namespace sipua
