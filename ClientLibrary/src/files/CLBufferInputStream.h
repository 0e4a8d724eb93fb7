#pragma once

#include "CLInputStream.h"

class CLBuffer;

// Reads the bytes 0 .. position - 1 of a buffer that the caller owns and keeps alive.
class CLBufferInputStream : public CLInputStream
{
public:
    explicit CLBufferInputStream(const CLBuffer& source);

    // At most what remains; false when nothing does.
    bool Read(CLBuffer& buffer, unsigned long count) override;
    bool Read(char& byte) override;
    // False, nothing moved, when the skip would leave the source's content.
    bool Skip(long count) override;
    bool Finished() const override;
    // Nothing to do: true.
    bool Close() override;

    // Back to the first byte.
    void Reset() { m_readPosition = 0; }
    const CLBuffer& GetBuffer() const { return m_source; }

private:
    unsigned long long m_readPosition = 0;
    const CLBuffer& m_source;
};
