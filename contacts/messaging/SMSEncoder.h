#pragma once

#include "CLBuffer.h"
#include "CLList.h"
#include "CLString.h"
#include "SMSCodingScheme.h"

// Turns a text into the user data of one or more message parts; a concatenated message's parts
// each start with the concatenation element (05 00 03, reference, total, sequence from 1). A part
// never ends between an escape septet and the septet it escapes, nor inside a surrogate pair:
// such a chunk ends one unit early. At most 255 parts. Static only.
class SMSEncoder
{
public:
    static bool Encode(const CLString& text, CLList<CLBuffer>& parts,
                       const SMSCodingScheme::SMSCharSet& charset);
    // GSM 7-bit unpacked septets (transliterated), or UCS-2 big-endian UTF-16 units; nothing for
    // the 8-bit set.
    static bool EncodeUserData(const CLString& text, CLBuffer& userData,
                               const SMSCodingScheme::SMSCharSet& charset);
    // False when the data needs more parts than allowed or than a message can number.
    static bool EncodeUserDataPDU(SMSCodingScheme::SMSCharSet charset, unsigned char reference,
                                  const CLBuffer& header, const CLBuffer& userData, CLList<CLBuffer>& parts,
                                  bool allowConcatenation);

    // Bytes of user data in a single message, and in each part of a concatenated one.
    static std::size_t SingleLimit(SMSCodingScheme::SMSCharSet charset);
    static std::size_t PartLimit(SMSCodingScheme::SMSCharSet charset);
    // The length of the chunk that starts at offset: at most partSize bytes, shortened so that it
    // splits no escape pair (GSM) or surrogate pair (UCS-2).
    static std::size_t ChunkLength(SMSCodingScheme::SMSCharSet charset, const CLBuffer& userData,
                                   std::size_t offset, std::size_t partSize);
};
