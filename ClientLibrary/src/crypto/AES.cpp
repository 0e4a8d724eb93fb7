#include "AES.h"

#include "CLBuffer.h"
#include "CLString.h"

#include <QRandomGenerator>
#include <QVector>
#include <openssl/crypto.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace
{
// 10,000 in-place operations on the all-zero block under the all-zero key: encryption and
// decryption for 128, 192 and 256 bits, the first values of the Rijndael ECB Monte Carlo tests.
const unsigned char MONTE_CARLO_RESULTS[6][16] = {
    {0xC3, 0x4C, 0x05, 0x2C, 0xC0, 0xDA, 0x8D, 0x73, 0x45, 0x1A, 0xFE, 0x5F, 0x03, 0xBE, 0x29, 0x7F},
    {0x44, 0x41, 0x6A, 0xC2, 0xD1, 0xF5, 0x3C, 0x58, 0x33, 0x03, 0x91, 0x7E, 0x6B, 0xE9, 0xEB, 0xE0},
    {0xF3, 0xF6, 0x75, 0x2A, 0xE8, 0xD7, 0x83, 0x11, 0x38, 0xF0, 0x41, 0x56, 0x06, 0x31, 0xB1, 0x14},
    {0x48, 0xE3, 0x1E, 0x9E, 0x25, 0x67, 0x18, 0xF2, 0x92, 0x29, 0x31, 0x9C, 0x19, 0xF1, 0x5B, 0xA4},
    {0x8B, 0x79, 0xEE, 0xCC, 0x93, 0xA0, 0xEE, 0x5D, 0xFF, 0x30, 0xB4, 0xEA, 0x21, 0x63, 0x6D, 0xA4},
    {0x05, 0x8C, 0xCF, 0xFD, 0xBB, 0xCB, 0x38, 0x2D, 0x1F, 0x6F, 0x56, 0x58, 0x5D, 0x8A, 0x4A, 0xDE},
};

const char SALT_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int SALT_CHARACTER_COUNT = sizeof SALT_CHARACTERS - 1;
constexpr int KEY_LEAD_IN = 6;

// Clears key or plain-text bytes before their buffer is freed.
void Wipe(CLBuffer& buffer)
{
    if (buffer.GetData() != nullptr)
        OPENSSL_cleanse(buffer.GetData(), buffer.GetCapacity());
}

int RoundedUp(int length)
{
    return (length + AESImpl::BLOCK_SIZE - 1) / AESImpl::BLOCK_SIZE * AESImpl::BLOCK_SIZE;
}

// The key of a salted text: the key text followed by the salt.
CLString SaltedKey(const CLString& key, const QString& salt)
{
    CLString saltedKey(key);
    saltedKey.Append(CLString(salt));
    return saltedKey;
}
} // namespace

AES::AES(const CLString& keyText)
{
    const unsigned long length = keyText.Length();
    if (length != 16 && length != 24 && length != 32)
        return;
    CLBuffer keyBytes;
    if (keyText.ToMultiByte(keyBytes, CLFixedString::CONVERSION_LATIN1, false) &&
        keyBytes.GetPosition() == length)
        m_cipher.SetKey(keyBytes.GetData(), static_cast<int>(length * 8));
    Wipe(keyBytes);
}

bool AES::CbcEncrypt(const CLBuffer& in, CLBuffer& out)
{
    const std::size_t length = in.GetPosition();
    if (!HasKey() || length > static_cast<std::size_t>(INT_MAX - AESImpl::BLOCK_SIZE))
        return false;
    const int rounded = RoundedUp(static_cast<int>(length));
    if (!out.EnsureCapacity(static_cast<std::size_t>(rounded)))
        return false;
    // Taken after the growth: in and out may be one buffer.
    if (!m_cipher.CbcEncrypt(in.GetData(), out.GetData(), static_cast<int>(length)))
        return false;
    out.SetPosition(static_cast<std::size_t>(rounded));
    return true;
}

bool AES::CbcDecrypt(const CLBuffer& in, CLBuffer& out)
{
    const std::size_t length = in.GetPosition();
    if (!HasKey() || length > static_cast<std::size_t>(INT_MAX))
        return false;
    const std::size_t whole = length - length % AESImpl::BLOCK_SIZE;
    if (!out.EnsureCapacity(whole))
        return false;
    if (!m_cipher.CbcDecrypt(in.GetData(), out.GetData(), static_cast<int>(whole)))
        return false;
    out.SetPosition(whole);
    return true;
}

int AES::SelfTest(int verbose)
{
    const unsigned char zeroKey[32] = {};
    for (int i = 0; i < 6; ++i)
    {
        const int keyBits = 128 + 64 * (i / 2);
        const bool encrypting = i % 2 == 0;
        if (verbose)
            std::printf("  AES-ECB-%3d (%s): ", keyBits, encrypting ? "enc" : "dec");
        m_cipher.SetKey(zeroKey, keyBits);
        unsigned char block[16] = {};
        bool ran = true;
        for (int j = 0; j < 10000 && ran; ++j)
            ran = encrypting ? m_cipher.Encrypt(block, block) : m_cipher.Decrypt(block, block);
        if (!ran || std::memcmp(block, MONTE_CARLO_RESULTS[i], sizeof block) != 0)
        {
            if (verbose)
                std::printf("failed\n");
            return 1;
        }
        if (verbose)
            std::printf("passed\n");
    }
    if (verbose)
        std::printf("\n");
    return 0;
}

bool AES::EncryptString(const CLString& key, int saltLength, const CLString& text, CLBuffer& out)
{
    if (text.IsEmpty())
        return true;
    const QString salt = GenerateStringSalt(saltLength);
    AES cipher(SaltedKey(key, salt));
    if (!cipher.HasKey())
        return false;
    CLBuffer plain;
    if (!text.ToMultiByte(plain, CLFixedString::CONVERSION_UTF8, true) ||
        plain.GetPosition() > static_cast<std::size_t>(INT_MAX - AESImpl::BLOCK_SIZE))
        return false;
    const QByteArray saltBytes = salt.toLatin1();
    const std::size_t start = out.GetPosition();
    const int plainLength = static_cast<int>(plain.GetPosition());
    const std::size_t cipherLength = static_cast<std::size_t>(RoundedUp(plainLength));
    bool done = out.EnsureAvailable(saltBytes.size() + cipherLength) &&
                out.Write(saltBytes.constData(), static_cast<std::size_t>(saltBytes.size()));
    if (done)
    {
        unsigned char* cipherText = out.GetData() + out.GetPosition();
        done = cipher.CbcEncrypt(plain.GetData(), cipherText, plainLength);
        if (done)
            out.SetPosition(out.GetPosition() + cipherLength);
    }
    Wipe(plain);
    if (!done)
        out.SetPosition(start);
    return done;
}

bool AES::DecryptString(const CLString& key, int saltLength, const CLBuffer& data, CLString& text)
{
    const std::size_t length = data.GetPosition();
    if (length == 0)
        return true;
    const std::size_t saltBytes = saltLength > 0 ? static_cast<std::size_t>(saltLength) : 0;
    if (length < saltBytes || length - saltBytes > static_cast<std::size_t>(INT_MAX))
    {
        text.Empty();
        return false;
    }
    const QString salt =
        QString::fromLatin1(reinterpret_cast<const char*>(data.GetData()), static_cast<int>(saltBytes));
    AES cipher(SaltedKey(key, salt));
    const std::size_t cipherLength = length - saltBytes;
    CLBuffer plain(cipherLength);
    if (!cipher.HasKey() || (cipherLength > 0 && plain.GetCapacity() != cipherLength) ||
        !cipher.CbcDecrypt(data.GetData() + saltBytes, plain.GetData(), static_cast<int>(cipherLength)))
    {
        text.Empty();
        return false;
    }
    // The whole blocks hold the UTF-8 bytes, the zero byte and the padding.
    const std::size_t whole = cipherLength - cipherLength % AESImpl::BLOCK_SIZE;
    const char* bytes = reinterpret_cast<const char*>(plain.GetData());
    const void* zero = whole > 0 ? std::memchr(bytes, 0, whole) : nullptr;
    const int textBytes = static_cast<int>(zero != nullptr ? static_cast<const char*>(zero) - bytes : whole);
    // Decoded to code points, so that every character, ASCII or not, comes back as it went in.
    const QVector<uint> codePoints = QString::fromUtf8(bytes, textBytes).toUcs4();
    QVector<wchar_t> units;
    units.reserve(codePoints.size());
    for (uint codePoint : codePoints)
        units.append(static_cast<wchar_t>(codePoint));
    text = CLString(units.constData(), static_cast<unsigned long>(units.size()));
    Wipe(plain);
    return true;
}

QString AES::GenerateStringSalt(int length)
{
    QString salt;
    if (length <= 0)
        return salt;
    salt.reserve(length);
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        salt.append(QLatin1Char(SALT_CHARACTERS[random->bounded(SALT_CHARACTER_COUNT)]));
    return salt;
}

CLString AES::EncodeKey(const CLString& keyText)
{
    if (keyText.IsEmpty())
        return CLString();
    QRandomGenerator* random = QRandomGenerator::system();
    QString encoded = GenerateSalt(KEY_LEAD_IN);
    const unsigned long length = keyText.Length();
    for (unsigned long i = 0; i < length; ++i)
    {
        const wchar_t unit = keyText.CharAt(i);
        encoded += GetIntStr(QChar(static_cast<char16_t>(unit > 0xFF ? 0xFFFF : unit)));
        const int filler = i + 1 < length ? random->bounded(1, 4) : 0;
        encoded += QChar(u'0' + filler);
        encoded += GenerateSalt(filler);
    }
    encoded += GenerateSalt(random->bounded(1, 6));
    return CLString(encoded);
}

CLString AES::DecodeKey(const CLString& encoded)
{
    QString key;
    const long length = static_cast<long>(encoded.Length());
    long position = KEY_LEAD_IN;
    while (position < length)
    {
        QString code;
        for (long i = position; i < position + 3 && i < length; ++i)
            code.append(QChar(static_cast<char16_t>(encoded.CharAt(static_cast<unsigned long>(i)) & 0xFFFF)));
        const QChar character = GetValue(code);
        if (character.isNull())
            break;
        key.append(character);
        const wchar_t count =
            position + 3 < length ? encoded.CharAt(static_cast<unsigned long>(position + 3)) : L'\0';
        const int filler = count >= L'0' && count <= L'9' ? count - L'0' : 0;
        if (filler == 0)
            break;
        position += 4 + filler;
    }
    return CLString(key);
}

QString AES::GenerateSalt(int count)
{
    QString digits;
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        digits.append(QChar(u'0' + random->bounded(10)));
    return digits;
}

QString AES::GetIntStr(const QChar& c)
{
    const int code = c.unicode() > 0xFF ? 0 : c.unicode();
    return QString::number(code).rightJustified(3, u'0');
}

QChar AES::GetValue(const QString& digits)
{
    return QChar(static_cast<char16_t>(GetInt(digits) & 0xFFFF));
}

int AES::GetInt(const QString& digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    return ok ? value : 0;
}
