#pragma once

#include "CLString.h"

// One attribute of a directory repository's catalogue: the name it is known by, its value type,
// the directory attribute (or computed "$" expression) that supplies it, and an optional
// regular-expression rewrite of its values. A plain value.
struct ContactAttributeDef
{
    enum ContactAttributeType
    {
        ATTRIBUTE_STRING = 0,
        ATTRIBUTE_PHONE = 1,
        ATTRIBUTE_EMAIL = 2,
        ATTRIBUTE_IMAGE = 3,
        ATTRIBUTE_INTEGER = 4,
    };

    ContactAttributeDef() = default;
    ContactAttributeDef(const CLString& attributeName, int attributeType)
        : name(attributeName), type(attributeType)
    {
    }
    ContactAttributeDef(const CLString& attributeName, const CLString& source, int attributeType,
                        const CLString& expression, const CLString& replacementText)
        : name(attributeName), type(attributeType), attribute(source), regex(expression),
          replacement(replacementText)
    {
    }

    CLString name;
    // -1 in a default-constructed definition.
    int type = -1;
    CLString attribute;
    CLString regex;
    CLString replacement;
};
