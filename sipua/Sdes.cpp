#include "Sdes.h"

#include <bctoolbox/crypto.h>
#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace sipua
{

namespace
{

constexpr const char* kSuite80 = "AES_CM_128_HMAC_SHA1_80";
constexpr const char* kSuite32 = "AES_CM_128_HMAC_SHA1_32";
constexpr const char* kInline = "inline:";
constexpr unsigned kMaxTag = 999999999; // RFC 4568: 1*9DIGIT
constexpr std::size_t kMaxEncodedKey = 64;

SrtpSuite SuiteNamed(const std::string& name)
{
    if (name == kSuite80)
        return SrtpSuite::AesCm128HmacSha1_80;
    if (name == kSuite32)
        return SrtpSuite::AesCm128HmacSha1_32;
    return SrtpSuite::None;
}

bool AllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string Base64(const std::string& bytes)
{
    unsigned char text[kMaxEncodedKey + 1] = {};
    std::size_t length = kMaxEncodedKey;
    if (bctbx_base64_encode(text, &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size()) != 0)
        return std::string();
    return std::string(reinterpret_cast<char*>(text), length);
}

bool FromBase64(const std::string& text, std::string* bytes)
{
    if (text.empty() || text.size() > kMaxEncodedKey)
        return false;
    unsigned char decoded[kMaxEncodedKey] = {};
    std::size_t length = sizeof decoded;
    if (bctbx_base64_decode(decoded, &length, reinterpret_cast<const unsigned char*>(text.data()),
                            text.size()) != 0)
        return false;
    bytes->assign(reinterpret_cast<char*>(decoded), length);
    std::memset(decoded, 0, sizeof decoded);
    return true;
}

// Session parameters this agent honours: none but the window-size hint, which changes nothing.
bool HonouredSessionParams(const std::string& params)
{
    std::size_t start = 0;
    while (start < params.size())
    {
        std::size_t end = params.find(' ', start);
        std::string param = params.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!param.empty() && param.rfind("WSH=", 0) != 0)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

Status RandomBytes(std::size_t count, std::string* bytes)
{
    bytes->assign(count, '\0');
    std::size_t filled = 0;
    while (filled < count)
    {
        ssize_t got = getrandom(&(*bytes)[filled], count - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return kSystemErrorBase + errno;
        }
        filled += static_cast<std::size_t>(got);
    }
    return kSuccess;
}

SdpCrypto Line(unsigned tag, const char* suite, const std::string& key)
{
    SdpCrypto line;
    line.tag = tag;
    line.suite = suite;
    line.keyParams = kInline + Base64(key);
    return line;
}

} // namespace

bool ParseCryptoAttribute(const std::string& value, SdpCrypto* crypto)
{
    std::size_t tagEnd = value.find(' ');
    std::size_t suiteEnd = tagEnd == std::string::npos ? tagEnd : value.find(' ', tagEnd + 1);
    if (suiteEnd == std::string::npos)
        return false;
    std::string tag = value.substr(0, tagEnd);
    if (!AllDigits(tag) || tag.size() > 9)
        return false;
    crypto->tag = static_cast<unsigned>(std::stoul(tag));
    if (crypto->tag == 0 || crypto->tag > kMaxTag)
        return false;
    crypto->suite = value.substr(tagEnd + 1, suiteEnd - tagEnd - 1);
    std::size_t paramsEnd = value.find(' ', suiteEnd + 1);
    crypto->keyParams = value.substr(suiteEnd + 1, paramsEnd == std::string::npos ? std::string::npos
                                                                                  : paramsEnd - suiteEnd - 1);
    crypto->sessionParams = paramsEnd == std::string::npos ? std::string() : value.substr(paramsEnd + 1);
    while (!crypto->sessionParams.empty() &&
           std::isspace(static_cast<unsigned char>(crypto->sessionParams.back())))
        crypto->sessionParams.pop_back();
    return !crypto->suite.empty() && !crypto->keyParams.empty();
}

bool UsableCrypto(const SdpCrypto& crypto, SrtpSuite* suite, std::string* masterKey)
{
    *suite = SuiteNamed(crypto.suite);
    if (*suite == SrtpSuite::None || !HonouredSessionParams(crypto.sessionParams))
        return false;
    const std::string& params = crypto.keyParams;
    // Several keys are told apart by their identifiers, which this agent does not use.
    if (params.rfind(kInline, 0) != 0 || params.find(';') != std::string::npos)
        return false;
    std::size_t keyStart = std::strlen(kInline);
    std::size_t bar = params.find('|', keyStart);
    std::string encoded =
        params.substr(keyStart, bar == std::string::npos ? std::string::npos : bar - keyStart);
    if (bar != std::string::npos)
    {
        // A lifetime ("2^31" or a count) is taken as it stands; a master key identifier is not.
        std::string lifetime = params.substr(bar + 1);
        if (lifetime.rfind("2^", 0) == 0)
            lifetime.erase(0, 2);
        if (!AllDigits(lifetime))
            return false;
    }
    std::string key;
    if (!FromBase64(encoded, &key) || key.size() != kSrtpMasterKeyLength)
        return false;
    *masterKey = std::move(key);
    return true;
}

Status SdesKeys::Generate()
{
    Status status = RandomBytes(kSrtpMasterKeyLength, &key80_);
    if (status == kSuccess)
        status = RandomBytes(kSrtpMasterKeyLength, &key32_);
    return status;
}

std::vector<SdpCrypto> SdesKeys::OfferLines() const
{
    return {Line(1, kSuite80, key80_), Line(2, kSuite32, key32_)};
}

bool SdesKeys::AnswerLine(const std::vector<SdpCrypto>& offered, SdpCrypto* answer) const
{
    for (const SdpCrypto& line : offered)
    {
        SrtpSuite suite = SrtpSuite::None;
        std::string key;
        if (!UsableCrypto(line, &suite, &key))
            continue;
        bool is80 = suite == SrtpSuite::AesCm128HmacSha1_80;
        *answer = Line(line.tag, is80 ? kSuite80 : kSuite32, is80 ? key80_ : key32_);
        return true;
    }
    return false;
}

bool AgreedSrtpKeys(const std::vector<SdpCrypto>& local, const std::vector<SdpCrypto>& remote,
                    bool localIsOffer, SrtpKeys* keys)
{
    // The answer holds the one line taken; the offer's line of that tag and suite goes with it.
    const std::vector<SdpCrypto>& answer = localIsOffer ? remote : local;
    const std::vector<SdpCrypto>& offer = localIsOffer ? local : remote;
    for (const SdpCrypto& taken : answer)
    {
        for (const SdpCrypto& offered : offer)
        {
            if (offered.tag != taken.tag || offered.suite != taken.suite)
                continue;
            SrtpSuite suite = SrtpSuite::None;
            std::string offerKey;
            std::string answerKey;
            if (!UsableCrypto(offered, &suite, &offerKey) || !UsableCrypto(taken, &suite, &answerKey))
                return false;
            keys->suite = suite;
            keys->sendKey = localIsOffer ? offerKey : answerKey;
            keys->recvKey = localIsOffer ? answerKey : offerKey;
            return true;
        }
    }
    return false;
}

void WriteSdes(const std::vector<SdpCrypto>& lines, std::string* sdp)
{
    std::size_t media = sdp->find("m=audio ");
    std::size_t profile = media == std::string::npos ? media : sdp->find(" RTP/AVP ", media);
    if (profile != std::string::npos)
        sdp->replace(profile, 9, " RTP/SAVP ");
    for (const SdpCrypto& line : lines)
    {
        *sdp += "a=crypto:" + std::to_string(line.tag) + " " + line.suite + " " + line.keyParams;
        if (!line.sessionParams.empty())
            *sdp += " " + line.sessionParams;
        *sdp += "\r\n";
    }
}

std::string HideSdesKeys(const std::string& text)
{
    std::string hidden = text;
    std::size_t at = 0;
    while ((at = hidden.find(kInline, at)) != std::string::npos)
    {
        std::size_t start = at + std::strlen(kInline);
        std::size_t end = start;
        while (end < hidden.size() && (std::isalnum(static_cast<unsigned char>(hidden[end])) ||
                                       hidden[end] == '+' || hidden[end] == '/' || hidden[end] == '='))
            ++end;
        hidden.replace(start, end - start, "<hidden>");
        at = start;
    }
    return hidden;
}

} // namespace sipua
