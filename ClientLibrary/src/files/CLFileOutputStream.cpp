/*
 * Presents a CLFile as an output stream; the write position belongs to the file and is shared with
 * its other users. As a friend of CLFile it reaches WriteBytes, which takes raw bytes without a
 * CLBuffer.
 */
#include "CLFileOutputStream.h"

CLFileOutputStream::CLFileOutputStream(CLFile& file) : m_file(file) {}

bool CLFileOutputStream::Write(const CLBuffer& buffer)
{
    return m_file.Write(buffer);
}

bool CLFileOutputStream::Write(const void* data, unsigned long length)
{
    return m_file.WriteBytes(data, length);
}

bool CLFileOutputStream::Write(char byte)
{
    return m_file.WriteBytes(&byte, 1);
}

bool CLFileOutputStream::Flush()
{
    return m_file.Flush();
}

bool CLFileOutputStream::Close()
{
    return m_file.Close();
}

bool CLFileOutputStream::Seek(long offset, CLFile::SeekOrigin origin)
{
    return m_file.Seek(offset, origin);
}
