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

    // What stands at a path where something exists.
    enum Existing
    {
        EXISTING_FILE,      // a file (or a link to one) that may be opened for writing
        EXISTING_NOT_FILE,  // a directory or anything else that is no ordinary file, or a link to one
        EXISTING_READ_ONLY, // a file without its owner's write permission
    };

    // Whether anything exists at the path.
    static bool Exists(const CLString& path);
    // Creates an empty file with mode 0600; false, errno set, when anything already exists there
    // or the file cannot be made.
    static bool CreateFile(const CLString& path);
    // Looks at what exists at the path, following a link. An ordinary file of the user's own at the
    // path itself is given mode 0600 when it can be written (through a descriptor opened without
    // following links, so nothing else is changed); a link, another user's file and a read-only
    // file keep their modes.
    static Existing Examine(const CLString& path);
    // Removes the file.
    static bool RemoveFile(const CLString& path);
};
