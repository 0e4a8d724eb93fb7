/*
 * Presents a CLFile as an input stream. Position and end-of-file state live in the file, so
 * several streams on one file share them.
 */
#include "CLFileInputStream.h"

#include "CLBuffer.h"

CLFileInputStream::CLFileInputStream(CLFile& file) : m_file(file) {}

bool CLFileInputStream::Read(CLBuffer& buffer, unsigned long count)
{
    return m_file.Read(buffer, count);
}

bool CLFileInputStream::Read(char& byte)
{
    CLBuffer one;
    // At the end of the file CLFile::Read answers true without adding a byte, so the position must
    // be checked as well.
    if (!m_file.Read(one, 1) || one.GetPosition() != 1)
        return false;
    byte = static_cast<char>(one[0]);
    return true;
}

bool CLFileInputStream::Skip(long count)
{
    return m_file.Seek(count, CLFile::ORIGIN_CURRENT);
}

bool CLFileInputStream::Finished() const
{
    // The flag is set by a read that runs into the end, so it can still be clear after the last
    // byte was delivered.
    return m_file.m_stream != nullptr && std::feof(m_file.m_stream) != 0;
}

bool CLFileInputStream::Close()
{
    return m_file.Close();
}
