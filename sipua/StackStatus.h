// Status numbers of the SIP stack layer below the zsua API. They keep the numbering that the
// API's callers and logs know (errno-style bases: 70000 general, 120000 system, 170000 SIP,
// 320000 DNS), so that results and log lines read the same whatever library does the work.
#pragma once

namespace sipua
{

using Status = int;

constexpr Status kSuccess = 0;
constexpr Status kUnknownError = 70001;    // unknown error
constexpr Status kPending = 70002;         // operation is pending
constexpr Status kInvalidArgument = 70004; // invalid argument
constexpr Status kNotFound = 70006;        // not found
constexpr Status kNoMemory = 70007;        // not enough memory
constexpr Status kTimedOut = 70009;        // operation timed out
constexpr Status kTooMany = 70010;         // too many objects
constexpr Status kInvalidOperation = 70013;
constexpr Status kTooBig = 70017;                // object too big
constexpr Status kAddressFamily = 70022;         // unsupported address family
constexpr Status kSystemErrorBase = 120000;      // + errno
constexpr Status kInvalidUri = 171039;           // invalid URI
constexpr Status kInvalidScheme = 171040;        // URI scheme other than sip or sips
constexpr Status kInvalidRequestUri = 171042;    // destination is not a URI
constexpr Status kTransportFailure = 171060;     // transport could not be created or used
constexpr Status kSessionTerminated = 171140;    // the INVITE session has ended
constexpr Status kNoCredential = 171100;         // no credential answered the challenge
constexpr Status kFailedCredential = 171101;     // the registrar refused the credential
constexpr Status kEventPackageNotFound = 270001; // no such event package
constexpr Status kEventPackageExists = 270002;   // "SIP event package already exist"
constexpr Status kNoPresence = 270021;           // "No presence associated with the subscription"
constexpr Status kBadContent = 270023;           // "Bad Content-Type for presence"
constexpr Status kBadPidf = 270024;              // "Bad PIDF content for presence"
constexpr Status kBadRpid = 270026;              // "Invalid or bad RPID document"
constexpr Status kNoCipid = 270027;              // no person element for the CIPID elements
constexpr Status kBadWatcherInfo = 270028;       // not a valid watcher-information document
constexpr Status kDnsNameError = 320053;         // DNS: the name does not exist
constexpr Status kDnsNoNameServer = 320041;      // DNS: no name server was set
constexpr Status kDnsBadAnswer = 320044;         // DNS: unreadable answer
constexpr Status kDnsServerFailure = 320052;     // DNS: server failure
constexpr Status kDnsRefused = 320055;           // DNS: query refused

} // namespace sipua
