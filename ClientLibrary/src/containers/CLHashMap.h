#pragma once

#include "CLGenericHashMap.h"
#include "CLString.h"

// The map with text keys: exactly the CLGenericHashMap with CLString keys.
template <class T> using CLHashMap = CLGenericHashMap<CLString, T>;
