#pragma once

#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLString.h"
#include "Properties.h"

// The built-in values each scope starts with before stored settings and the operating company's
// file are laid over them.
class PropertyDefaults
{
public:
    PropertyDefaults() = delete;

    // For every property of the scope in ascending id order whose default is not empty, puts a new
    // text holding it under the id (replacing a value already there); the others are left alone.
    // The caller serialises access to the map.
    static void Load(Properties::Scope scope, CLGenericHashMap<CLInteger, CLString>& values);
};
