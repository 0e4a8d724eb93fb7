#pragma once

class CLStringBuilder;

// Anything of the XML model that writes itself as text. With `pretty` the text gets line breaks
// (CR LF) after declarations and tags; nothing is ever indented.
class XMLEncoder
{
public:
    virtual void Encode(CLStringBuilder& builder, bool pretty) const = 0;
    virtual ~XMLEncoder() = default;
};
