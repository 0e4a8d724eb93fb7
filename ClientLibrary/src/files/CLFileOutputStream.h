#pragma once

#include "CLFile.h"
#include "CLOutputStream.h"

// Writes to an open CLFile that the caller owns; closing the stream closes that file for every
// user of it. Every operation fails while the file is closed.
class CLFileOutputStream : public CLOutputStream
{
public:
    explicit CLFileOutputStream(CLFile& file);

    // As CLFile::Write: an empty buffer gives false.
    bool Write(const CLBuffer& buffer) override;
    // One item; true only when complete, so length 0 gives false.
    bool Write(const void* data, unsigned long length) override;
    bool Write(char byte) override;
    bool Flush() override;
    bool Close() override;

    bool Seek(long offset, CLFile::SeekOrigin origin);
    CLFile& GetFile() { return m_file; }

private:
    CLFile& m_file;
};
