#pragma once

// Our defaults for the call-centre API's vocabulary; the engine can be given others.
namespace ocp
{
// The namespace URI of every element of the API's documents.
constexpr const char* DefaultApiNamespaceUri = "urn:ocapi:1.0";
// The realm word at the end of the password digest's input.
constexpr const char* DefaultPasswordRealm = "ocp";
// The realm word at the end of the authentication digest's input.
constexpr const char* DefaultTokenRealm = "tkn";
// The XML Schema instance namespace, whose "type" attribute names a message.
constexpr const char* XsiNamespaceUri = "http://www.w3.org/2001/XMLSchema-instance";
} // namespace ocp
