#include "AesEncryptedFile.h"

#include "AESImpl.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int KEY_BYTES = 16;
// The most raw bytes fetched from the file at a time.
constexpr qint64 MAXIMUM_FETCH = 1 << 20;
} // namespace

AesEncryptedFile::AesEncryptedFile(const QString& fileName, const QString& keyText)
    : QFile(fileName), m_cipher(new AESImpl)
{
    QByteArray key = keyText.toLatin1();
    if (key.size() >= KEY_BYTES)
        m_cipher->SetKey(reinterpret_cast<const unsigned char*>(key.constData()), KEY_BYTES * 8);
    key.fill('\0');
}

AesEncryptedFile::~AesEncryptedFile()
{
    delete m_cipher;
}

bool AesEncryptedFile::HasKey() const
{
    return m_cipher->HasKey();
}

bool AesEncryptedFile::DecryptWholeBlocks()
{
    const int whole = m_raw.size() - m_raw.size() % AESImpl::BLOCK_SIZE;
    if (whole == 0)
        return true;
    const int start = m_plain.size();
    m_plain.resize(start + whole);
    if (!m_cipher->CbcDecrypt(reinterpret_cast<const unsigned char*>(m_raw.constData()),
                              reinterpret_cast<unsigned char*>(m_plain.data()) + start, whole))
        return false;
    m_raw.remove(0, whole);
    return true;
}

qint64 AesEncryptedFile::readData(char* data, qint64 maxSize)
{
    if (!m_cipher->HasKey())
        return -1;
    qint64 delivered = 0;
    while (delivered < maxSize)
    {
        if (!m_plain.isEmpty())
        {
            const qint64 count = std::min<qint64>(maxSize - delivered, m_plain.size());
            std::memcpy(data + delivered, m_plain.constData(), static_cast<std::size_t>(count));
            m_plain.remove(0, static_cast<int>(count));
            delivered += count;
            continue;
        }
        // The raw bytes that complete the blocks the reader asked for: the file runs at most one
        // partial block ahead of the reader.
        const qint64 wanted =
            (maxSize - delivered + AESImpl::BLOCK_SIZE - 1) / AESImpl::BLOCK_SIZE * AESImpl::BLOCK_SIZE;
        const qint64 fetch = std::min(wanted, MAXIMUM_FETCH) - m_raw.size();
        const int start = m_raw.size();
        m_raw.resize(start + static_cast<int>(fetch));
        const qint64 read = QFile::readData(m_raw.data() + start, fetch);
        m_raw.resize(start + static_cast<int>(std::max<qint64>(read, 0)));
        if (read < 0)
            return delivered > 0 ? delivered : read;
        if (read == 0)
        {
            // A partial block at the end of the file is damage: it is dropped.
            m_raw.clear();
            return delivered;
        }
        if (!DecryptWholeBlocks())
            return delivered > 0 ? delivered : -1;
    }
    return delivered;
}
