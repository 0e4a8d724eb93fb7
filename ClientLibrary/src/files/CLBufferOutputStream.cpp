/*
 * Forwards each write to the target buffer, which holds the bytes and the position. Nothing is
 * kept here, so written bytes are in the target without a Flush or Close.
 */
#include "CLBufferOutputStream.h"

#include "CLBuffer.h"

CLBufferOutputStream::CLBufferOutputStream(CLBuffer& target) : m_target(target) {}

bool CLBufferOutputStream::Write(const CLBuffer& buffer)
{
    return m_target.Write(buffer);
}

bool CLBufferOutputStream::Write(const void* data, unsigned long length)
{
    return m_target.Write(data, length);
}

bool CLBufferOutputStream::Write(char byte)
{
    // The cast keeps the bit pattern: a signed char of -1 is stored as 255.
    return m_target.Write(static_cast<unsigned char>(byte));
}

bool CLBufferOutputStream::Flush()
{
    return true;
}

bool CLBufferOutputStream::Close()
{
    return true;
}

bool CLBufferOutputStream::EnsureAvailable(unsigned long count)
{
    return m_target.EnsureAvailable(count);
}
