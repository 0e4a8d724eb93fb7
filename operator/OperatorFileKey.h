#pragma once

#include "CLString.h"

class Communicator;

// The AES key text of the operator file and of the remote-settings cache: the environment
// variable BREVON_OPERATOR_FILE_KEY, else the stored application setting "OPERATOR_FILE_KEY",
// else the built-in key. A value that is not 16 characters long is ignored with a warning.
class OperatorFileKey
{
public:
    static constexpr unsigned long KEY_LENGTH = 16;
    static const wchar_t* const KEY_SETTING;
    static const char* const KEY_ENVIRONMENT_VARIABLE;

    OperatorFileKey() = delete;

    // Read at each call; the communicator may be null (no stored setting then).
    static CLString Get(Communicator* communicator);
    // The built-in key text.
    static CLString BuiltIn();
};
