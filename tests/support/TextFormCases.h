#pragma once

// The texts that every writer of UTF-8 (the databases, the log, HTTP bodies) must write byte for
// byte: the same name once as the user interface hands it over and once as a wide literal, and two
// code points that happen to spell the UTF-8 of another character.
#include "CLString.h"

#include <QString>

#include <string>
#include <vector>

struct TextFormCase
{
    const char* name;
    CLString text;
    // What is written.
    std::string utf8;
    // What reading the written bytes back must give.
    QString read;
};

inline std::vector<TextFormCase> TextFormCases()
{
    const QString jurgen = QString::fromUtf8("J\xC3\xBCrgen");
    return {
        {"Juergen from the user interface", CLString(jurgen), "J\xC3\xBCrgen", jurgen},
        {"Juergen as a wide literal", CLString(L"J\u00FCrgen"), "J\xC3\xBCrgen", jurgen},
        {"code points U+00C3 U+00A9", CLString(L"\u00C3\u00A9"), "\xC3\x83\xC2\xA9",
         QString::fromUtf8("\xC3\x83\xC2\xA9")},
    };
}
