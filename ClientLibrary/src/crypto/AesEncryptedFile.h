#pragma once

#include <QFile>
#include <QString>

class AESImpl;

// A QFile that decrypts while it reads: the raw bytes pass through AES-128 in CBC mode from an
// all-zero chaining block, so that any Qt reader consumes an encrypted file as if it were plain.
// Sizes and positions are the encrypted file's (CBC keeps lengths). Reads go forward from the
// start: the chaining block follows them, and a seek does not reposition it.
//
// Only whole blocks are decrypted: a read that ends inside a block keeps the rest of that block
// for the next read, and a partial block at the end of a damaged file is dropped. The stream ends
// with the padding of the CBC rule (1 to 15 bytes of the padding length) unless the plain text
// filled its last block. The file belongs to the thread that opened it.
class AesEncryptedFile : public QFile
{
public:
    // The key is the first 16 bytes of the key text's Latin-1 form; a shorter key text sets no
    // key, and every read then fails.
    AesEncryptedFile(const QString& fileName, const QString& keyText);
    ~AesEncryptedFile() override;
    AesEncryptedFile(const AesEncryptedFile&) = delete;
    AesEncryptedFile& operator=(const AesEncryptedFile&) = delete;

    // Whether the key text gave a usable key.
    bool HasKey() const;

protected:
    // Up to maxSize decrypted bytes; 0 at the end of the file, -1 when the file cannot be read or
    // there is no key.
    qint64 readData(char* data, qint64 maxSize) override;

private:
    // Decrypts the whole blocks of m_raw into m_plain and keeps the tail in m_raw.
    bool DecryptWholeBlocks();

    AESImpl* m_cipher;
    // Raw bytes read from the file that do not yet make a whole block (fewer than 16).
    QByteArray m_raw;
    // Decrypted bytes not yet handed to the reader.
    QByteArray m_plain;
};
