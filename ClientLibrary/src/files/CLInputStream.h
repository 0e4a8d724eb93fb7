#pragma once

class CLBuffer;

// A source of bytes. Every operation answers false when it fails; nothing throws or logs.
class CLInputStream
{
public:
    // Appends at most `count` bytes to the buffer at its position.
    virtual bool Read(CLBuffer& buffer, unsigned long count) = 0;
    // One byte.
    virtual bool Read(char& byte) = 0;
    virtual bool Skip(long count) = 0;
    // No more bytes.
    virtual bool Finished() const = 0;
    virtual bool Close() = 0;
    virtual ~CLInputStream();
};
