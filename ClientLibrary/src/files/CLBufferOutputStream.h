#pragma once

#include "CLOutputStream.h"

class CLBuffer;

// Appends everything written to a buffer that the caller owns and keeps alive.
class CLBufferOutputStream : public CLOutputStream
{
public:
    explicit CLBufferOutputStream(CLBuffer& target);

    bool Write(const CLBuffer& buffer) override;
    bool Write(const void* data, unsigned long length) override;
    bool Write(char byte) override;
    // Nothing to do: true.
    bool Flush() override;
    bool Close() override;

    // Room for `count` more bytes in the target.
    bool EnsureAvailable(unsigned long count);
    CLBuffer& GetBuffer() { return m_target; }

private:
    CLBuffer& m_target;
};
