/*
 * Serves a buffer's content as a stream by moving m_readPosition over it; the source itself is not
 * changed. The end is asked of the source at each call, so bytes appended to it later become
 * readable.
 */
#include "CLBufferInputStream.h"

#include "CLBuffer.h"

CLBufferInputStream::CLBufferInputStream(const CLBuffer& source) : m_source(source) {}

bool CLBufferInputStream::Read(CLBuffer& buffer, unsigned long count)
{
    const unsigned long long end = m_source.GetPosition();
    // The comparison comes first because the unsigned subtraction would wrap to a huge count if
    // the source had shrunk below the read position.
    const unsigned long long remaining = m_readPosition < end ? end - m_readPosition : 0;
    if (count > remaining)
        count = static_cast<unsigned long>(remaining);
    if (count == 0)
        return false;
    if (!buffer.Write(m_source.GetData() + m_readPosition, count))
        return false;
    // Advanced only after a successful write, so a failed read can be repeated.
    m_readPosition += count;
    return true;
}

bool CLBufferInputStream::Read(char& byte)
{
    if (m_readPosition >= m_source.GetPosition())
        return false;
    byte = static_cast<char>(m_source[m_readPosition]);
    ++m_readPosition;
    return true;
}

bool CLBufferInputStream::Skip(long count)
{
    // Signed, so that a negative count steps back: from position 10, -4 leads to 6 and -11 is
    // refused. Landing exactly on the end is allowed.
    const long long target = static_cast<long long>(m_readPosition) + count;
    if (target < 0 || static_cast<unsigned long long>(target) > m_source.GetPosition())
        return false;
    m_readPosition = static_cast<unsigned long long>(target);
    return true;
}

bool CLBufferInputStream::Finished() const
{
    return m_readPosition >= m_source.GetPosition();
}

bool CLBufferInputStream::Close()
{
    return true;
}
