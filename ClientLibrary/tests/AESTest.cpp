#include "AES.h"
#include "CLBuffer.h"
#include "CLString.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes FromHex(const char* hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    return Bytes(bytes.begin(), bytes.end());
}

Bytes Sequence(std::size_t count, unsigned char first = 0)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(first + i * 7);
    return bytes;
}

Bytes Content(const CLBuffer& buffer)
{
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetPosition());
}

CLBuffer ToBuffer(const Bytes& bytes)
{
    return CLBuffer(bytes.data(), bytes.size());
}

Bytes CbcEncrypted(const Bytes& key, const Bytes& plain)
{
    AES cipher(key.data(), static_cast<int>(key.size() * 8));
    Bytes out((plain.size() + 15) / 16 * 16);
    EXPECT_TRUE(cipher.CbcEncrypt(plain.data(), out.data(), static_cast<int>(plain.size())));
    return out;
}

Bytes CbcDecrypted(const Bytes& key, const Bytes& cipherText)
{
    AES cipher(key.data(), static_cast<int>(key.size() * 8));
    Bytes out(cipherText.size());
    EXPECT_TRUE(cipher.CbcDecrypt(cipherText.data(), out.data(), static_cast<int>(cipherText.size())));
    return out;
}

// Runs the openssl program (no shell) over a file and answers what it wrote.
Bytes OpenSsl(const TestTempFolder& folder, const QStringList& arguments, const Bytes& input)
{
    const QString in = QString::fromStdString(folder.File("openssl-in"));
    const QString out = QString::fromStdString(folder.File("openssl-out"));
    QFile inFile(in);
    EXPECT_TRUE(inFile.open(QIODevice::WriteOnly));
    inFile.write(reinterpret_cast<const char*>(input.data()), static_cast<qint64>(input.size()));
    inFile.close();
    QFile::remove(out);
    QProcess process;
    process.start(QStringLiteral("openssl"),
                  QStringList{"enc"} + arguments + QStringList{"-in", in, "-out", out});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile outFile(out);
    EXPECT_TRUE(outFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = outFile.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

QString Hex(const Bytes& bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())).toHex());
}

Bytes Padded(Bytes plain)
{
    const std::size_t rest = plain.size() % 16;
    if (rest != 0)
        plain.insert(plain.end(), 16 - rest, static_cast<unsigned char>(16 - rest));
    return plain;
}

const CLString HISTORY_KEY(L"K3y-0f-Sixteen!!");
} // namespace

TEST(AESTest, Fips197KnownAnswers)
{
    struct Case
    {
        const char* key;
        const char* cipherText;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases)
    {
        const Bytes key = FromHex(c.key);
        AES cipher(key.data(), static_cast<int>(key.size() * 8));
        ASSERT_TRUE(cipher.HasKey()) << c.key;
        Bytes block = plain;
        ASSERT_TRUE(cipher.Encrypt(block.data(), block.data()));
        EXPECT_EQ(block, FromHex(c.cipherText)) << c.key;
        ASSERT_TRUE(cipher.Decrypt(block.data(), block.data()));
        EXPECT_EQ(block, plain) << c.key;
    }
}

TEST(AESTest, CbcWithZeroChainingBlockMatchesOpenSsl)
{
    TestTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::size_t lengths[] = {16, 17, 64, 1000, 4096};
    for (int keyBits : {128, 192, 256})
    {
        const Bytes key = Sequence(static_cast<std::size_t>(keyBits / 8), 3);
        const QString cipherName = QStringLiteral("-aes-%1-cbc").arg(keyBits);
        const QStringList keyArguments{"-K", Hex(key), "-iv", QString(32, QLatin1Char('0'))};
        for (std::size_t length : lengths)
        {
            const Bytes plain = Sequence(length, static_cast<unsigned char>(length));
            const Bytes ours = CbcEncrypted(key, plain);
            // The padding rule agrees with PKCS#7 for a partial last block and adds nothing otherwise.
            QStringList arguments = QStringList{cipherName} + keyArguments;
            if (length % 16 == 0)
                arguments << "-nopad";
            EXPECT_EQ(ours, OpenSsl(folder, arguments, plain)) << keyBits << " bits, " << length << " bytes";
            EXPECT_EQ(CbcDecrypted(key, ours), Padded(plain)) << keyBits << " bits, " << length << " bytes";
            EXPECT_EQ(
                OpenSsl(folder, QStringList{"-d", cipherName} + keyArguments + QStringList{"-nopad"}, ours),
                Padded(plain))
                << keyBits << " bits, " << length << " bytes";
        }
    }
}

TEST(AESTest, CbcPadsOnlyAPartialLastBlock)
{
    const Bytes key = Sequence(16);
    EXPECT_TRUE(CbcEncrypted(key, Bytes()).empty());
    EXPECT_EQ(CbcEncrypted(key, Sequence(16)).size(), 16u);

    const Bytes plain = Sequence(17);
    const Bytes cipherText = CbcEncrypted(key, plain);
    ASSERT_EQ(cipherText.size(), 32u);
    // The second block is the 17th byte and 15 bytes of value 15, chained on the first block.
    AES single(key.data(), 128);
    unsigned char block[16];
    block[0] = plain[16];
    std::memset(block + 1, 15, 15);
    for (int i = 0; i < 16; ++i)
        block[i] ^= cipherText[static_cast<std::size_t>(i)];
    ASSERT_TRUE(single.Encrypt(block, block));
    EXPECT_EQ(Bytes(block, block + 16), Bytes(cipherText.begin() + 16, cipherText.end()));

    Bytes expected = plain;
    expected.insert(expected.end(), 15, 15);
    EXPECT_EQ(CbcDecrypted(key, cipherText), expected);
}

TEST(AESTest, SuccessiveCallsOnOneObjectFormOneStream)
{
    const Bytes key = Sequence(32, 9);
    const Bytes cipherText = CbcEncrypted(key, Sequence(64, 1));

    AES stream(key.data(), 256);
    Bytes pieces(64);
    ASSERT_TRUE(stream.CbcDecrypt(cipherText.data(), pieces.data(), 32));
    ASSERT_TRUE(stream.CbcDecrypt(cipherText.data() + 32, pieces.data() + 32, 32));
    EXPECT_EQ(pieces, Sequence(64, 1));

    AES first(key.data(), 256);
    AES second(key.data(), 256);
    Bytes separate(64);
    ASSERT_TRUE(first.CbcDecrypt(cipherText.data(), separate.data(), 32));
    ASSERT_TRUE(second.CbcDecrypt(cipherText.data() + 32, separate.data() + 32, 32));
    EXPECT_NE(separate, Sequence(64, 1));

    // SetIV starts a new stream from the given chaining block.
    AES restarted(key.data(), 256);
    restarted.SetIV(cipherText.data() + 16);
    Bytes tail(32);
    ASSERT_TRUE(restarted.CbcDecrypt(cipherText.data() + 32, tail.data(), 32));
    const Bytes plain = Sequence(64, 1);
    EXPECT_EQ(tail, Bytes(plain.begin() + 32, plain.end()));
}

TEST(AESTest, BufferFormsRoundTripAndMayShareOneBuffer)
{
    const Bytes key = Sequence(16, 5);
    AES encrypting(key.data(), 128);
    CLBuffer data = ToBuffer(Sequence(21));
    ASSERT_TRUE(encrypting.CbcEncrypt(data, data));
    EXPECT_EQ(data.GetPosition(), 32u);
    EXPECT_EQ(Content(data), CbcEncrypted(key, Sequence(21)));

    AES decrypting(key.data(), 128);
    CLBuffer plain(4);
    plain.Write("old!", 4);
    ASSERT_TRUE(decrypting.CbcDecrypt(data, plain));
    EXPECT_EQ(Content(plain), Padded(Sequence(21)));
}

TEST(AESTest, DamagedCipherTextDecryptsWholeBlocksOnly)
{
    const Bytes key = Sequence(16);
    Bytes cipherText = CbcEncrypted(key, Sequence(32));
    cipherText.resize(37, 0xEE);
    Bytes out(37, 0xAA);
    AES cipher(key.data(), 128);
    ASSERT_TRUE(cipher.CbcDecrypt(cipherText.data(), out.data(), 37));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), Sequence(32));
    EXPECT_EQ(Bytes(out.begin() + 32, out.end()), Bytes(5, 0xAA));

    AES bufferCipher(key.data(), 128);
    CLBuffer plain;
    ASSERT_TRUE(bufferCipher.CbcDecrypt(ToBuffer(cipherText), plain));
    EXPECT_EQ(Content(plain), Sequence(32));
}

TEST(AESTest, UnusableKeysSetNoKeyAndRefuseToWork)
{
    const Bytes key = Sequence(32);
    AES noKey;
    AES badSize(key.data(), 100);
    AES shortText(CLString(L"ten chars!"));
    AES emptyText{CLString()};
    for (AES* cipher : {&noKey, &badSize, &shortText, &emptyText})
    {
        EXPECT_FALSE(cipher->HasKey());
        Bytes block(16, 0x5A);
        EXPECT_FALSE(cipher->Encrypt(block.data(), block.data()));
        EXPECT_FALSE(cipher->CbcEncrypt(block.data(), block.data(), 16));
        EXPECT_FALSE(cipher->CbcDecrypt(block.data(), block.data(), 16));
        EXPECT_EQ(block, Bytes(16, 0x5A));
    }
    // A key text is its characters' low bytes.
    AES fromText(CLString(L"0123456789abcdef"));
    const std::string text = "0123456789abcdef";
    AES fromBytes(reinterpret_cast<const unsigned char*>(text.data()), 128);
    ASSERT_TRUE(fromText.HasKey());
    Bytes a(16, 1);
    Bytes b(16, 1);
    fromText.Encrypt(a.data(), a.data());
    fromBytes.Encrypt(b.data(), b.data());
    EXPECT_EQ(a, b);
}

TEST(AESTest, SelfTestPassesSilently)
{
    AES cipher;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cipher.SelfTest(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(cipher.HasKey());

    testing::internal::CaptureStdout();
    EXPECT_EQ(aes_self_test(1), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("  AES-ECB-256 (dec): passed\n"), std::string::npos) << printed;
}

TEST(AESTest, SaltedTextLayout)
{
    CLBuffer out;
    out.Write("head", 4);
    ASSERT_TRUE(AES::EncryptString(HISTORY_KEY, 16, CLString(L"abc"), out));
    ASSERT_EQ(out.GetPosition(), 4u + 32u);
    const Bytes all = Content(out);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 4), Bytes({'h', 'e', 'a', 'd'}));
    const QString salt = QString::fromLatin1(reinterpret_cast<const char*>(all.data() + 4), 16);
    for (QChar c : salt)
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            << c.unicode();

    CLString saltedKey(HISTORY_KEY);
    saltedKey.Append(CLString(salt));
    AES cipher(saltedKey);
    ASSERT_TRUE(cipher.HasKey());
    Bytes block(all.begin() + 20, all.end());
    ASSERT_TRUE(cipher.CbcDecrypt(block.data(), block.data(), 16));
    Bytes expected{'a', 'b', 'c', 0};
    expected.insert(expected.end(), 12, 12);
    EXPECT_EQ(block, expected);

    CLBuffer again;
    AES::EncryptString(HISTORY_KEY, 16, CLString(L"abc"), again);
    EXPECT_NE(Content(again), Bytes(all.begin() + 4, all.end()));
}

TEST(AESTest, SaltedTextBlockCountFollowsTheTerminator)
{
    struct Case
    {
        const wchar_t* text;
        std::size_t blocks;
    };
    const Case cases[] = {{L"fifteen-chars!!", 1}, {L"sixteen-chars!!!", 2}, {L"x", 1}};
    for (const Case& c : cases)
    {
        CLBuffer out;
        ASSERT_TRUE(AES::EncryptString(HISTORY_KEY, 16, CLString(c.text), out));
        EXPECT_EQ(out.GetPosition(), 16 + 16 * c.blocks) << CLString(c.text).ToQString().toStdString();
    }
}

TEST(AESTest, SaltedTextRoundTripsEveryCharacter)
{
    const CLString texts[] = {
        CLString(L"secret"),
        CLString(L"p\u00e4ssw\u00f6rd \u20ac"),
        CLString(L"\u65e5\u672c\u8a9e\U0001F600"),
        CLString(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                   "e")), // UI text: its UTF-8 bytes one per unit
        CLString(L"sixteen-chars!!!and more than that"),
    };
    const CLString keys[] = {CLString(), CLString(L"8-chars!"), HISTORY_KEY};
    for (const CLString& key : keys)
    {
        for (const CLString& text : texts)
        {
            CLBuffer stored;
            ASSERT_TRUE(AES::EncryptString(key, 16, text, stored));
            CLString decrypted(L"previous");
            ASSERT_TRUE(AES::DecryptString(key, 16, stored, decrypted));
            EXPECT_TRUE(decrypted == text)
                << text.ToQString().toStdString() << " came back as " << decrypted.ToQString().toStdString();
        }
    }
}

TEST(AESTest, SaltedTextEmptyInputsAndDamage)
{
    CLBuffer out;
    out.Write("keep", 4);
    EXPECT_TRUE(AES::EncryptString(HISTORY_KEY, 16, CLString(), out));
    EXPECT_EQ(out.GetPosition(), 4u);
    // Key text and salt that make no AES key size.
    EXPECT_FALSE(AES::EncryptString(CLString(L"abc"), 16, CLString(L"x"), out));
    EXPECT_EQ(out.GetPosition(), 4u);

    CLString text(L"unchanged");
    EXPECT_TRUE(AES::DecryptString(HISTORY_KEY, 16, CLBuffer(), text));
    EXPECT_TRUE(text == CLString(L"unchanged"));

    CLBuffer tooShort("ABCDEFGHIJ", 10);
    EXPECT_FALSE(AES::DecryptString(HISTORY_KEY, 16, tooShort, text));
    EXPECT_TRUE(text.IsEmpty());

    // A wrong key gives meaningless text, never a failure or an overrun.
    CLBuffer stored;
    ASSERT_TRUE(AES::EncryptString(HISTORY_KEY, 16, CLString(L"abcdefgh"), stored));
    CLString wrong;
    EXPECT_TRUE(AES::DecryptString(CLString(L"Another-key-here"), 16, stored, wrong));
    EXPECT_FALSE(wrong == CLString(L"abcdefgh"));
}

TEST(AESTest, SaltsAreDrawnFromTheAlphabet)
{
    EXPECT_TRUE(AES::GenerateStringSalt(0).isEmpty());
    EXPECT_TRUE(AES::GenerateStringSalt(-3).isEmpty());
    QSet<QString> salts;
    for (int i = 0; i < 50; ++i)
    {
        const QString salt = AES::GenerateStringSalt(16);
        ASSERT_EQ(salt.size(), 16);
        for (QChar c : salt)
            EXPECT_TRUE(c.isLetterOrNumber() && c.unicode() < 128) << c.unicode();
        salts.insert(salt);
    }
    EXPECT_EQ(salts.size(), 50);
}

TEST(AESTest, HexadecimalConversions)
{
    char hex[3];
    AES::Char2Hex(0xAB, hex);
    EXPECT_STREQ(hex, "AB");
    struct Case
    {
        const char* digits;
        unsigned char value;
    };
    const Case cases[] = {{"AB", 0xAB}, {"ab", 0}, {"A?", 10}, {"09", 9}, {"?A", 0}};
    for (const Case& c : cases)
    {
        unsigned char value = 0x77;
        AES::Hex2Char(c.digits, &value);
        EXPECT_EQ(value, c.value) << c.digits;
    }
    const unsigned char bytes[] = {0x00, 0x7F, 0xFE};
    char text[7];
    AES::CharStr2HexStr(bytes, text, 3);
    EXPECT_STREQ(text, "007FFE");
    AES::CharStr2HexStr(bytes, text, 0);
    EXPECT_STREQ(text, "");
    unsigned char back[3] = {1, 1, 1};
    AES::HexStr2CharStr("007FFE0", back, 7);
    EXPECT_EQ(Bytes(back, back + 3), Bytes(bytes, bytes + 3));
    unsigned char untouched = 0x42;
    AES::HexStr2CharStr("F", &untouched, 1);
    EXPECT_EQ(untouched, 0x42);
}

TEST(AESTest, KeyTextEncodingRoundTrips)
{
    EXPECT_TRUE(AES::EncodeKey(CLString()).IsEmpty());
    EXPECT_TRUE(AES::DecodeKey(CLString()).IsEmpty());
    QRandomGenerator random(7);
    for (int i = 0; i < 40; ++i)
    {
        std::wstring text;
        const int length = 1 + random.bounded(32);
        for (int j = 0; j < length; ++j)
            text += static_cast<wchar_t>(random.bounded(32, 127));
        const CLString key(text.c_str());
        const CLString encoded = AES::EncodeKey(key);
        for (unsigned long j = 0; j < encoded.Length(); ++j)
            ASSERT_TRUE(encoded.CharAt(j) >= L'0' && encoded.CharAt(j) <= L'9');
        // The first character's code starts at the seventh digit.
        EXPECT_EQ(encoded.GetSubString(6, 3).ToInt(), static_cast<int>(text[0]));
        EXPECT_TRUE(AES::DecodeKey(encoded) == key) << encoded.ToQString().toStdString();
    }
}

TEST(AESTest, TruncatedKeyEncodingEndsEarly)
{
    // "abc": lead-in, 097 with 1 filler, 098 with 2, 099 with 0, tail.
    const CLString encoded(L"123456"
                           L"0971"
                           L"5"
                           L"0982"
                           L"55"
                           L"0990"
                           L"77");
    EXPECT_TRUE(AES::DecodeKey(encoded) == CLString(L"abc"));
    EXPECT_TRUE(AES::DecodeKey(encoded.GetSubString(0, 14)) == CLString(L"ab"));
    EXPECT_TRUE(AES::DecodeKey(CLString(L"12345609")) == CLString(L"\t"));
    EXPECT_TRUE(AES::DecodeKey(CLString(L"1234")).IsEmpty());
    EXPECT_EQ(AES::GetIntStr(QChar(u'A')), QStringLiteral("065"));
    EXPECT_EQ(AES::GetIntStr(QChar(u'\u0100')), QStringLiteral("000"));
    EXPECT_EQ(AES::GetInt(QStringLiteral("x1")), 0);
    EXPECT_EQ(AES::GetValue(QStringLiteral("066")), QChar(u'B'));
}
