/*
 * Checks that the encrypted file device gives back the plain text of a file made with AES in CBC
 * mode. The helpers encrypt known letters, write them to a temporary folder and read them back
 * through the device, in one go or in pieces. The device hands out whole decrypted blocks, so the
 * expected text includes the padding that fills the last block. Many tests open the device
 * unbuffered, because otherwise QIODevice would read ahead and hide the requested sizes from the
 * code under test.
 */
#include "AesEncryptedFile.h"
#include "AES.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <string>

namespace
{
// Exactly sixteen characters, which as Latin-1 bytes make up the 128 bits the cipher takes.
const QString KEY = QStringLiteral("0123456789ABCDEF");

// Repeats a to z, so the content shows a lost or swapped block and cannot be mistaken for padding
// bytes or for the '#' fence.
QByteArray Plain(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>('a' + i % 26));
    return bytes;
}

// The key needs at least sixteen characters, since the cipher is set up for 128 bits. The unpadded
// length goes to CbcEncrypt, which fills up the last block itself.
QByteArray Encrypted(const QByteArray& plain, const QString& key = KEY)
{
    const QByteArray keyBytes = key.toLatin1().left(16);
    AES cipher(reinterpret_cast<const unsigned char*>(keyBytes.constData()), 128);
    // Rounds up to whole blocks: 20 bytes give 35 / 16 = 2 blocks, so 32 bytes, while 48 bytes
    // stay 48 and get no extra block.
    QByteArray out((plain.size() + 15) / 16 * 16, '\0');
    EXPECT_TRUE(cipher.CbcEncrypt(reinterpret_cast<const unsigned char*>(plain.constData()),
                                  reinterpret_cast<unsigned char*>(out.data()), plain.size()));
    return out;
}

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. The local QFile closes on return, so the bytes are on disk before a test opens
// the path.
QString WriteFile(const TestTempFolder& folder, const char* name, const QByteArray& bytes)
{
    const QString path = QString::fromStdString(folder.File(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

// Builds the expected plain text: 1000 bytes leave a rest of 8, so 8 bytes of value 8 follow. A
// multiple of 16 stays as it is, unlike in PKCS#7, which would add a full block.
QByteArray WithPadding(QByteArray plain)
{
    const int rest = plain.size() % 16;
    if (rest != 0)
        plain.append(QByteArray(16 - rest, static_cast<char>(16 - rest)));
    return plain;
}

// Reads the file unbuffered in reads of the given size, each into a fenced buffer.
QByteArray ReadInPieces(AesEncryptedFile& file, int pieceSize)
{
    QByteArray all;
    for (;;)
    {
        // The 8 extra '#' bytes lie behind the size told to read(), so a decrypted block copied
        // whole into a smaller request changes them.
        QByteArray piece(pieceSize + 8, '#');
        const qint64 count = file.read(piece.data(), pieceSize);
        EXPECT_GE(count, 0);
        EXPECT_EQ(piece.mid(pieceSize), QByteArray(8, '#')) << "written past the buffer";
        // Ends the loop on an error as well as at the end, since the EXPECT above does not stop
        // the function and -1 would otherwise repeat forever.
        if (count <= 0)
            break;
        all.append(piece.left(static_cast<int>(count)));
    }
    return all;
}
} // namespace

TEST(AesEncryptedFileTest, ReadsThePlainTextWithItsPadding)
{
    TestTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const QByteArray plain = Plain(20);
    const QString path = WriteFile(folder, "file.enc", Encrypted(plain));
    AesEncryptedFile file(path, KEY);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The size is that of the stored file, two blocks, not the 20 bytes of text.
    EXPECT_EQ(file.size(), 32);
    // Twelve bytes of value 12 fill the second block: 20 + 12 = 32.
    const QByteArray expected = plain + QByteArray(12, 12);
    EXPECT_EQ(file.readAll(), expected);
    EXPECT_TRUE(file.atEnd());
}

TEST(AesEncryptedFileTest, ReadSizesDoNotChangeTheStream)
{
    TestTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const QByteArray plain = Plain(1000);
    const QString path = WriteFile(folder, "file.enc", Encrypted(plain));
    // Covers requests below one block, exactly one, just above one, several blocks, and more than
    // the whole file of 1008 bytes.
    for (int pieceSize : {1, 5, 16, 17, 32, 100, 4096})
    {
        AesEncryptedFile file(path, KEY);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        EXPECT_EQ(ReadInPieces(file, pieceSize), WithPadding(plain)) << pieceSize;
    }
}

// In CBC mode a block is decrypted with the cipher text of the block before it, so the device has
// to carry that block from one read to the next. Restarting the chain at the second read would
// spoil the second half.
TEST(AesEncryptedFileTest, TwoReadsOfOneBlockEqualOneReadOfTwo)
{
    TestTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const QString path = WriteFile(folder, "file.enc", Encrypted(Plain(20)));
    AesEncryptedFile whole(path, KEY);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const QByteArray once = whole.read(32);
    AesEncryptedFile halves(path, KEY);
    ASSERT_TRUE(halves.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QByteArray twice = halves.read(16);
    twice += halves.read(16);
    EXPECT_EQ(once.size(), 32);
    EXPECT_EQ(once, twice);
}

TEST(AesEncryptedFileTest, OnlyTheFirstSixteenKeyCharactersCount)
{
    TestTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const QString path = WriteFile(folder, "file.enc", Encrypted(Plain(48)));
    // The file was encrypted with KEY alone, so reading it succeeds only if the added characters
    // are ignored.
    AesEncryptedFile file(path, KEY + QStringLiteral("-and-more"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Plain(48));
}

TEST(AesEncryptedFileTest, EmptyFileEndsAtOnce)
{
    TestTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    AesEncryptedFile file(WriteFile(folder, "empty.enc", QByteArray()), KEY);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.atEnd());
    // The end of the file must be reported as 0 bytes, not as the error value -1.
    char byte = 0;
    EXPECT_EQ(file.read(&byte, 1), 0);
}

TEST(AesEncryptedFileTest, DamagedTailIsDropped)
{
    TestTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    QByteArray damaged = Encrypted(Plain(32));
    // Leaves 37 bytes, of which the last 5 cannot form a block. The piece sizes cover a request
    // smaller than that tail, one of exactly the file size and one beyond it.
    damaged.append("12345");
    const QString path = WriteFile(folder, "damaged.enc", damaged);
    for (int pieceSize : {3, 37, 64})
    {
        AesEncryptedFile file(path, KEY);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        EXPECT_EQ(ReadInPieces(file, pieceSize), Plain(32)) << pieceSize;
    }
}

TEST(AesEncryptedFileTest, ShortKeyReadsNothing)
{
    TestTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    AesEncryptedFile file(WriteFile(folder, "file.enc", Encrypted(Plain(16))), QStringLiteral("short"));
    // A key of 5 characters is noticed at construction, yet open() still succeeds. The failure
    // shows at the first read, which answers -1 and so differs from an empty file.
    EXPECT_FALSE(file.HasKey());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    char buffer[16];
    EXPECT_EQ(file.read(buffer, sizeof buffer), -1);
}

TEST(AesEncryptedFileTest, TextStreamReadsAnEncryptedDocument)
{
    TestTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const QByteArray document =
        "<?xml version=\"1.0\"?>\r\n<config>\r\n  <name>Caf\xc3\xa9</name>\r\n</config>\r\n";
    AesEncryptedFile file(WriteFile(folder, "ocp-config.cfg", Encrypted(document)), KEY);
    // Text mode turns each CR LF into LF after decryption, so the expected text below has bare
    // line feeds.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    // The document has 66 bytes, so 14 padding bytes follow it in the stream. That is why the test
    // compares the beginning and not the whole text.
    const QString text = stream.readAll();
    EXPECT_TRUE(text.startsWith(
        QString::fromUtf8("<?xml version=\"1.0\"?>\n<config>\n  <name>Caf\xc3\xa9</name>\n</config>\n")))
        << text.toStdString();
}
