#pragma once

// The AES block cipher (FIPS-197, 128-, 192- and 256-bit keys) over raw memory, in ECB for single
// blocks and in CBC with a chaining block that carries over from call to call. The rounds are
// OpenSSL's; the object owns its key schedule (one OpenSSL context per direction and mode) and
// its 16-byte chaining block. Not shared between threads: each user makes its own object.
//
// The CBC rule is a stored format: a last partial block of r bytes is filled with 16 - r bytes
// holding the value 16 - r, and a length that is a multiple of 16 gets no padding at all.
// Decryption removes nothing and verifies nothing.
class AESImpl
{
public:
    static constexpr int BLOCK_SIZE = 16;

    // No key yet; chaining block zero.
    AESImpl();
    // Chaining block zero, then SetKey.
    AESImpl(const unsigned char* key, int keyBits);
    // Copies the 16-byte chaining block, then SetKey.
    AESImpl(const unsigned char* key, int keyBits, const unsigned char* iv);
    ~AESImpl();
    AESImpl(const AESImpl&) = delete;
    AESImpl& operator=(const AESImpl&) = delete;

    // 128, 192 or 256 bits: the key for 10, 12 or 14 rounds. Any other size changes nothing.
    void SetKey(const unsigned char* key, int keyBits);
    // Copies 16 bytes into the chaining block: a new CBC stream starts.
    void SetIV(const unsigned char* iv);
    bool HasKey() const { return m_rounds != 0; }
    // 10, 12 or 14; 0 while no key is set.
    int Rounds() const { return m_rounds; }
    // The chaining block: the last ciphertext block of the stream so far.
    const unsigned char* ChainingBlock() const { return m_chain; }

    // One 16-byte block; in and out may be the same. False, with out untouched, without a key.
    bool Encrypt(const unsigned char* in, unsigned char* out);
    bool Decrypt(const unsigned char* in, unsigned char* out);

    // CBC over len bytes, continuing from the chaining block. out must hold len rounded up to a
    // multiple of 16; in and out may be the same. False, with out untouched, without a key or
    // for a negative length.
    bool CbcEncrypt(const unsigned char* in, unsigned char* out, int len);
    // CBC over the whole blocks of len bytes (out holds len bytes); a trailing partial block of a
    // damaged input is neither read nor written. False, with out untouched, without a key or for
    // a negative length.
    bool CbcDecrypt(const unsigned char* in, unsigned char* out, int len);

    // Upper-case hexadecimal conversions; they use no key.
    // Two digits of b, high nibble first, and a terminating zero.
    static void Char2Hex(unsigned char b, char* out);
    // Two digits '0'-'9' or 'A'-'F'; an invalid first digit gives 0, an invalid second one leaves
    // the first digit's value unshifted.
    static void Hex2Char(const char* in, unsigned char* out);
    // The 2n digits of n bytes and a terminating zero (only the terminator for n <= 0).
    static void CharStr2HexStr(const unsigned char* in, char* out, int n);
    // The n / 2 pairs of digits as Hex2Char reads them; nothing for n < 2.
    static void HexStr2CharStr(const char* in, unsigned char* out, int n);

private:
    struct Contexts;

    void ClearChain();

    Contexts* m_contexts;
    int m_rounds = 0;
    unsigned char m_chain[BLOCK_SIZE];
};

// Runs the AES self test (AES::SelfTest); 0 when every check passes, 1 otherwise.
int aes_self_test(int verbose);
