#pragma once

#include "AESImpl.h"

#include <QChar>
#include <QString>

class CLBuffer;
class CLString;

// AES (FIPS-197) in CBC mode with an all-zero initial chaining block unless one is given, the
// salted text encryption of stored passwords, a self test, hexadecimal conversions and the
// decimal-digit encoding in which the program carries its keys. The mode, the zero chaining
// block, the padding rule (see AESImpl) and the salted layout are stored formats.
//
// Successive CBC calls on one object form one stream: each continues from the chaining block the
// previous call left. A new object, or SetIV, starts a new stream. Not shared between threads.
class AES
{
public:
    AES() = default;
    AES(const unsigned char* key, int keyBits) : m_cipher(key, keyBits) {}
    AES(const unsigned char* key, int keyBits, const unsigned char* iv) : m_cipher(key, keyBits, iv) {}
    // The low byte of each character, 8 bits per character; only texts of 16, 24 or 32
    // characters set a key.
    explicit AES(const CLString& keyText);
    AES(const AES&) = delete;
    AES& operator=(const AES&) = delete;

    void SetKey(const unsigned char* key, int keyBits) { m_cipher.SetKey(key, keyBits); }
    void SetIV(const unsigned char* iv) { m_cipher.SetIV(iv); }
    bool HasKey() const { return m_cipher.HasKey(); }

    // The operations of AESImpl; each answers false, leaving out untouched, without a key.
    bool Encrypt(const unsigned char* in, unsigned char* out) { return m_cipher.Encrypt(in, out); }
    bool Decrypt(const unsigned char* in, unsigned char* out) { return m_cipher.Decrypt(in, out); }
    bool CbcEncrypt(const unsigned char* in, unsigned char* out, int len)
    {
        return m_cipher.CbcEncrypt(in, out, len);
    }
    bool CbcDecrypt(const unsigned char* in, unsigned char* out, int len)
    {
        return m_cipher.CbcDecrypt(in, out, len);
    }

    // The bytes of `in` up to its position; `out` is grown as needed and overwritten from its
    // start, its position becoming in's length rounded up to a multiple of 16. in and out may be
    // the same buffer.
    bool CbcEncrypt(const CLBuffer& in, CLBuffer& out);
    // As above; out's position becomes the length of in's whole blocks (padding kept; the
    // partial tail of a damaged input is dropped).
    bool CbcDecrypt(const CLBuffer& in, CLBuffer& out);

    // Six Monte Carlo runs (10,000 in-place block operations from the all-zero block under the
    // all-zero 128-, 192- and 256-bit keys, encrypting and decrypting): 0 when all pass, 1 at the
    // first failure. Leaves the all-zero 256-bit key set; prints only when verbose.
    int SelfTest(int verbose);

    static void Char2Hex(unsigned char b, char* out) { AESImpl::Char2Hex(b, out); }
    static void Hex2Char(const char* in, unsigned char* out) { AESImpl::Hex2Char(in, out); }
    static void CharStr2HexStr(const unsigned char* in, char* out, int n)
    {
        AESImpl::CharStr2HexStr(in, out, n);
    }
    static void HexStr2CharStr(const char* in, unsigned char* out, int n)
    {
        AESImpl::HexStr2CharStr(in, out, n);
    }

    // Appends saltLength salt characters and the CBC encryption (key = key text + salt, zero
    // chaining block) of the text's UTF-8 bytes and one zero byte. An empty text appends nothing.
    // False, with out unchanged, when key text and salt are not 16, 24 or 32 characters long.
    static bool EncryptString(const CLString& key, int saltLength, const CLString& text, CLBuffer& out);
    // Reads what EncryptString wrote: text becomes the characters that went in, up to the zero
    // byte. Empty data leaves text unchanged (true); data shorter than the salt, or an unusable
    // key, empties text and answers false.
    static bool DecryptString(const CLString& key, int saltLength, const CLBuffer& data, CLString& text);
    // length characters from A-Z, a-z and 0-9, drawn from the system's cryptographic generator.
    static QString GenerateStringSalt(int length);

    // The digit encoding of a key text: 6 filler digits; per character its 3-digit code, the
    // count k (1 to 3, 0 after the last) of the filler digits that follow, and those k digits;
    // then 1 to 5 filler digits.
    static CLString EncodeKey(const CLString& keyText);
    // The key text held in an encoding; never reads past its end, a truncated one ends early.
    static CLString DecodeKey(const CLString& encoded);
    // count random decimal digits.
    static QString GenerateSalt(int count);
    // The character's code as three digits; above 255, "000".
    static QString GetIntStr(const QChar& c);
    // The character whose code is the text's decimal value.
    static QChar GetValue(const QString& digits);
    // The text's decimal value; 0 when it is not a number.
    static int GetInt(const QString& digits);

private:
    AESImpl m_cipher;
};
