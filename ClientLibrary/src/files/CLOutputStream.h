#pragma once

class CLBuffer;

// A sink of bytes. Every operation answers false when it fails; nothing throws or logs.
class CLOutputStream
{
public:
    // Writes the buffer's bytes 0 .. position - 1.
    virtual bool Write(const CLBuffer& buffer) = 0;
    virtual bool Write(const void* data, unsigned long length) = 0;
    // One byte.
    virtual bool Write(char byte) = 0;
    virtual bool Flush() = 0;
    virtual bool Close() = 0;
    virtual ~CLOutputStream();
};
