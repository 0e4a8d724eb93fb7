#pragma once

#include "CLFile.h"
#include "CLInputStream.h"

// Reads from an open CLFile that the caller owns; closing the stream closes that file for every
// user of it. Every operation fails while the file is closed.
class CLFileInputStream : public CLInputStream
{
public:
    explicit CLFileInputStream(CLFile& file);

    // As CLFile::Read.
    bool Read(CLBuffer& buffer, unsigned long count) override;
    bool Read(char& byte) override;
    // Moves `count` bytes from the current position.
    bool Skip(long count) override;
    // The end-of-file indicator.
    bool Finished() const override;
    bool Close() override;

    CLFile& GetFile() { return m_file; }

private:
    CLFile& m_file;
};
