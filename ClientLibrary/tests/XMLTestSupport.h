#pragma once

#include "CLBuffer.h"
#include "CLString.h"
#include "CLStringBuilder.h"
#include "XMLEncoder.h"

#include <string>

// Conversions between the tests' UTF-8 literals and the library's text.
inline CLString Utf8Text(const std::string& utf8)
{
    return CLString(utf8.c_str(), static_cast<unsigned long>(utf8.size()), CLFixedString::CONVERSION_UTF8);
}

inline std::string Utf8Of(const CLFixedString& text)
{
    CLBuffer buffer;
    if (!text.ToMultiByte(buffer, CLFixedString::CONVERSION_UTF8, false))
        return "<conversion failed>";
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition());
}

inline std::string Encoded(const XMLEncoder& encoder, bool pretty)
{
    CLStringBuilder builder;
    encoder.Encode(builder, pretty);
    const CLString* text = builder.AsString();
    return text != nullptr ? Utf8Of(*text) : std::string();
}

inline CLBuffer BufferOf(const std::string& bytes)
{
    return CLBuffer(bytes.data(), bytes.size());
}
