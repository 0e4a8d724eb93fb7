// Process-wide settings of the SIP stack below the zsua API that the API itself does not carry:
// the trust anchors of TLS, an extra hosts file for the stack's own DNS, the transaction timer T1
// and the time a stream may take to complete a message. Set them before zsua_initialize; they
// apply to the next stack instance.
#pragma once

#include <string>

namespace sipua
{

struct StackSettings
{
    // PEM file with the CA certificates that SIP over TLS trusts besides /etc/ssl/certs.
    std::string tlsRootCaFile;
    // Hosts file that the stack's resolver reads before asking DNS.
    std::string dnsHostsFile;
    // Transaction timer T1 in milliseconds (RFC 3261: 500); timer F and B are 64 * T1.
    int timerT1Ms = 500;
    // How long a TCP or TLS connection may hold a message that has started and not completed:
    // then its framing is lost and the connection is closed (and opened again when needed).
    int messageAssemblyTimeoutMs = 10000;
};

void SetStackSettings(const StackSettings& settings);
StackSettings GetStackSettings();

} // namespace sipua
