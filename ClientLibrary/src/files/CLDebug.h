#pragma once

class CLFixedString;

// The library's debug-output hook, the end point of the console log sink. It writes nothing.
class CLDebug
{
public:
    CLDebug() = delete;

    static void Log(const CLFixedString& text);
};
