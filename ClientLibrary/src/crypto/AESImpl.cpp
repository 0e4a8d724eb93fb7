#include "AESImpl.h"

#include "AES.h"

#include <openssl/evp.h>

#include <cstring>
#include <new>

// One context per direction and mode, all keyed alike; none of them pads. The CBC contexts are
// re-initialised with the chaining block at each call, which keeps their key schedules.
struct AESImpl::Contexts
{
    EVP_CIPHER_CTX* ecbEncrypt = nullptr;
    EVP_CIPHER_CTX* ecbDecrypt = nullptr;
    EVP_CIPHER_CTX* cbcEncrypt = nullptr;
    EVP_CIPHER_CTX* cbcDecrypt = nullptr;

    Contexts()
        : ecbEncrypt(EVP_CIPHER_CTX_new()), ecbDecrypt(EVP_CIPHER_CTX_new()),
          cbcEncrypt(EVP_CIPHER_CTX_new()), cbcDecrypt(EVP_CIPHER_CTX_new())
    {
    }
    ~Contexts()
    {
        EVP_CIPHER_CTX_free(ecbEncrypt);
        EVP_CIPHER_CTX_free(ecbDecrypt);
        EVP_CIPHER_CTX_free(cbcEncrypt);
        EVP_CIPHER_CTX_free(cbcDecrypt);
    }
    Contexts(const Contexts&) = delete;
    Contexts& operator=(const Contexts&) = delete;

    bool IsComplete() const
    {
        return ecbEncrypt != nullptr && ecbDecrypt != nullptr && cbcEncrypt != nullptr &&
               cbcDecrypt != nullptr;
    }
};

namespace
{
const EVP_CIPHER* EcbCipher(int keyBits)
{
    switch (keyBits)
    {
    case 128:
        return EVP_aes_128_ecb();
    case 192:
        return EVP_aes_192_ecb();
    case 256:
        return EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}

const EVP_CIPHER* CbcCipher(int keyBits)
{
    switch (keyBits)
    {
    case 128:
        return EVP_aes_128_cbc();
    case 192:
        return EVP_aes_192_cbc();
    case 256:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

bool InitContext(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const unsigned char* key, bool encrypt)
{
    if (EVP_CipherInit_ex(context, cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
        return false;
    return EVP_CIPHER_CTX_set_padding(context, 0) == 1;
}

// One pass of an unpadded context over whole blocks.
bool Run(EVP_CIPHER_CTX* context, const unsigned char* in, unsigned char* out, int len)
{
    int written = 0;
    return EVP_CipherUpdate(context, out, &written, in, len) == 1 && written == len;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

AESImpl::AESImpl() : m_contexts(new (std::nothrow) Contexts)
{
    ClearChain();
}

AESImpl::AESImpl(const unsigned char* key, int keyBits) : AESImpl()
{
    SetKey(key, keyBits);
}

AESImpl::AESImpl(const unsigned char* key, int keyBits, const unsigned char* iv) : AESImpl()
{
    SetIV(iv);
    SetKey(key, keyBits);
}

AESImpl::~AESImpl()
{
    delete m_contexts;
}

void AESImpl::ClearChain()
{
    std::memset(m_chain, 0, sizeof m_chain);
}

void AESImpl::SetKey(const unsigned char* key, int keyBits)
{
    const EVP_CIPHER* ecb = EcbCipher(keyBits);
    if (ecb == nullptr || key == nullptr || m_contexts == nullptr || !m_contexts->IsComplete())
        return;
    const EVP_CIPHER* cbc = CbcCipher(keyBits);
    const bool keyed = InitContext(m_contexts->ecbEncrypt, ecb, key, true) &&
                       InitContext(m_contexts->ecbDecrypt, ecb, key, false) &&
                       InitContext(m_contexts->cbcEncrypt, cbc, key, true) &&
                       InitContext(m_contexts->cbcDecrypt, cbc, key, false);
    m_rounds = keyed ? 6 + keyBits / 32 : 0;
}

void AESImpl::SetIV(const unsigned char* iv)
{
    if (iv != nullptr)
        std::memcpy(m_chain, iv, sizeof m_chain);
}

bool AESImpl::Encrypt(const unsigned char* in, unsigned char* out)
{
    return HasKey() && Run(m_contexts->ecbEncrypt, in, out, BLOCK_SIZE);
}

bool AESImpl::Decrypt(const unsigned char* in, unsigned char* out)
{
    return HasKey() && Run(m_contexts->ecbDecrypt, in, out, BLOCK_SIZE);
}

bool AESImpl::CbcEncrypt(const unsigned char* in, unsigned char* out, int len)
{
    if (!HasKey() || len < 0)
        return false;
    const int whole = len - len % BLOCK_SIZE;
    const int rest = len - whole;
    // The partial block is taken before `out` is written, in case both are the same.
    unsigned char last[BLOCK_SIZE];
    if (rest > 0)
    {
        std::memcpy(last, in + whole, static_cast<std::size_t>(rest));
        std::memset(last + rest, BLOCK_SIZE - rest, static_cast<std::size_t>(BLOCK_SIZE - rest));
    }
    if (whole > 0)
    {
        if (EVP_CipherInit_ex(m_contexts->cbcEncrypt, nullptr, nullptr, nullptr, m_chain, 1) != 1 ||
            !Run(m_contexts->cbcEncrypt, in, out, whole))
            return false;
        std::memcpy(m_chain, out + whole - BLOCK_SIZE, BLOCK_SIZE);
    }
    if (rest > 0)
    {
        for (int i = 0; i < BLOCK_SIZE; ++i)
            last[i] ^= m_chain[i];
        if (!Run(m_contexts->ecbEncrypt, last, out + whole, BLOCK_SIZE))
            return false;
        std::memcpy(m_chain, out + whole, BLOCK_SIZE);
    }
    return true;
}

bool AESImpl::CbcDecrypt(const unsigned char* in, unsigned char* out, int len)
{
    if (!HasKey() || len < 0)
        return false;
    const int whole = len - len % BLOCK_SIZE;
    if (whole == 0)
        return true;
    // The last ciphertext block chains the next call; keep it before an in-place pass overwrites it.
    unsigned char next[BLOCK_SIZE];
    std::memcpy(next, in + whole - BLOCK_SIZE, BLOCK_SIZE);
    if (EVP_CipherInit_ex(m_contexts->cbcDecrypt, nullptr, nullptr, nullptr, m_chain, 0) != 1 ||
        !Run(m_contexts->cbcDecrypt, in, out, whole))
        return false;
    std::memcpy(m_chain, next, BLOCK_SIZE);
    return true;
}

void AESImpl::Char2Hex(unsigned char b, char* out)
{
    static const char digits[] = "0123456789ABCDEF";
    out[0] = digits[b >> 4];
    out[1] = digits[b & 0x0F];
    out[2] = '\0';
}

void AESImpl::Hex2Char(const char* in, unsigned char* out)
{
    const int high = HexDigit(in[0]);
    if (high < 0)
    {
        *out = 0;
        return;
    }
    const int low = HexDigit(in[1]);
    *out = static_cast<unsigned char>(low < 0 ? high : high * 16 + low);
}

void AESImpl::CharStr2HexStr(const unsigned char* in, char* out, int n)
{
    for (int i = 0; i < n; ++i)
        Char2Hex(in[i], out + 2 * i);
    out[n > 0 ? 2 * n : 0] = '\0';
}

void AESImpl::HexStr2CharStr(const char* in, unsigned char* out, int n)
{
    for (int i = 0; i < n / 2; ++i)
        Hex2Char(in + 2 * i, out + i);
}

int aes_self_test(int verbose)
{
    return AES().SelfTest(verbose);
}
