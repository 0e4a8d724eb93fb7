// SDES keys of SRTP in SDP (RFC 4568): the "a=crypto" lines of the two suites this agent speaks,
// AES_CM_128_HMAC_SHA1_80 and AES_CM_128_HMAC_SHA1_32, each with one inline master key (a 16-byte
// key and a 14-byte salt, in base64), and the keys a stream runs with once offer and answer agree.
// The keys are secrets: nothing here logs them.
#pragma once

#include <string>
#include <vector>

#include "StackStatus.h"

namespace sipua
{

enum class SrtpSuite
{
    None,
    AesCm128HmacSha1_80,
    AesCm128HmacSha1_32
};

// One "a=crypto" attribute: "<tag> <suite> <key-params>[ <session-params>]".
struct SdpCrypto
{
    unsigned tag = 0;
    std::string suite;         // as written
    std::string keyParams;     // "inline:<key||salt>[|lifetime][|MKI:length]", several joined by ';'
    std::string sessionParams; // empty when none
};

// What a stream protects its packets with: the suite and the two raw master keys (key and salt).
struct SrtpKeys
{
    SrtpSuite suite = SrtpSuite::None;
    std::string sendKey; // this side's
    std::string recvKey; // the far end's
    bool Enabled() const { return suite != SrtpSuite::None; }
    bool operator==(const SrtpKeys& other) const
    {
        return suite == other.suite && sendKey == other.sendKey && recvKey == other.recvKey;
    }
    bool operator!=(const SrtpKeys& other) const { return !(*this == other); }
};

// Length of a master key with its salt for both suites.
constexpr std::size_t kSrtpMasterKeyLength = 30;

// Reads the value of an "a=crypto" attribute; false when it is not one.
bool ParseCryptoAttribute(const std::string& value, SdpCrypto* crypto);

// The suite a line names (None for any other) and its one inline master key, decoded; false when
// the line is of another suite, has no inline key, a key of another length, a master key
// identifier, several keys or session parameters this agent does not honour.
bool UsableCrypto(const SdpCrypto& crypto, SrtpSuite* suite, std::string* masterKey);

// The master keys of one call, one per suite, drawn from the system's random source once: every
// offer and answer of the call carries them.
class SdesKeys
{
public:
    Status Generate();
    // The lines of an offer: tag 1 for AES_CM_128_HMAC_SHA1_80, tag 2 for AES_CM_128_HMAC_SHA1_32.
    std::vector<SdpCrypto> OfferLines() const;
    // The line answering an offer: the first offered line that UsableCrypto takes, answered with
    // its tag and suite and this call's key of that suite; false when no line is usable.
    bool AnswerLine(const std::vector<SdpCrypto>& offered, SdpCrypto* answer) const;

private:
    std::string key80_;
    std::string key32_;
};

// The keys agreed by this side's lines |local| and the far end's |remote|: the answer's line and
// the offer's line of the same tag and suite. False when either side has no usable line for it.
bool AgreedSrtpKeys(const std::vector<SdpCrypto>& local, const std::vector<SdpCrypto>& remote,
                    bool localIsOffer, SrtpKeys* keys);

// Turns an SDP of this agent into one of secure RTP: its audio line's profile becomes "RTP/SAVP"
// and |lines| follow as "a=crypto" attributes at the end.
void WriteSdes(const std::vector<SdpCrypto>& lines, std::string* sdp);

// Replaces the key material of every "inline:" key in |text| with "<hidden>" (log lines that
// carry an SDP or a key).
std::string HideSdesKeys(const std::string& text);

} // namespace sipua
