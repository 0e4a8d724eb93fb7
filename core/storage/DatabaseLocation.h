#pragma once

#include "CLString.h"

// The per-user folder of the user database and the files of the databases. A login name becomes a
// folder name only in a safe form: ASCII letters, digits, ".", "_", "-", "@" and "+" stay, every
// other byte is written as "%" and two upper-case hex digits, and a name of only dots is written
// fully encoded, so that the name can never be ".", ".." or hold a "/". An ordinary login keeps its
// own name. Paths are taken as the database connection takes them (CLSqliteValues::PathBytes).
class DatabaseLocation
{
public:
    // The folder name of a login: its units as bytes (the UTF-8 of the user interface's text),
    // a unit above 0xFF as its UTF-8 bytes. Empty for an empty login.
    static CLString NameFor(const CLString& login);

    // Makes the folder with mode 0700 when it is not a directory yet; an existing folder is given
    // mode 0700. Any thread.
    static bool Ensure(const CLString& path);

    // Whether anything exists at the path.
    static bool Exists(const CLString& path);
    // Creates an empty file with mode 0600; false when anything already exists there.
    static bool CreateFile(const CLString& path);
    // Gives the existing file mode 0600; false when that fails.
    static bool MakePrivate(const CLString& path);
    // Removes the file.
    static bool RemoveFile(const CLString& path);
};
