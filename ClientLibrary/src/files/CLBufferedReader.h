#pragma once

#include "CLBuffer.h"
#include "CLString.h"

class CLInputStream;

// Reads lines from an input stream that the caller owns, 256 bytes at a time; the bytes read but
// not yet returned stay at the front of its buffer. One thread at a time.
class CLBufferedReader
{
public:
    explicit CLBufferedReader(CLInputStream& stream);
    CLBufferedReader(const CLBufferedReader&) = delete;
    CLBufferedReader& operator=(const CLBufferedReader&) = delete;

    // The next line, decoded with `conversion`. A line ends at a line feed, less one carriage
    // return before it; the last line needs no line feed (a final carriage return then stays).
    // False, `line` untouched, when no bytes are left.
    bool ReadLine(CLString& line, CLFixedString::STRING_CONVERSION conversion);
    // No bytes buffered and the stream finished.
    bool IsFinished() const;

private:
    CLInputStream& m_stream;
    CLBuffer m_buffer;
};
