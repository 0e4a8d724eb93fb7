#pragma once

#include "CLString.h"

// The user's and the system's standard folders, the program's resources, the temporary folder and
// folder creation, found by the platform's own means. Every path is a CLString holding the path's
// UTF-8 bytes one per unit, the form in which CLFile hands paths to the file system; a folder that
// the platform cannot name is empty text. Re-entrant: any thread.

// The system's folder of installed applications (the first system data folder + "/applications").
CLString MacApplicationPath();
// The user's downloads folder.
CLString MacDownloadsPath();
// The user's folder for application data ($XDG_DATA_HOME, by default ~/.local/share); not created.
CLString MacApplicationSupportPath();
// The user's documents folder.
CLString MacDocumentsPath();
// The temporary folder (TMPDIR, by default /tmp), without a final "/".
CLString MacTemporaryDirectory();
// The program's resource folder, "/", the name: "share/korvane-brevon" beside the folder of the
// installed program, or the source tree's resources folder when the program runs from its build tree.
CLString MacFileFromBundle(const CLString& name);

// Creates the folder and every missing folder above it; an existing folder counts as success.
// False for an empty path, for a unit that is 0 or above 255, or when the system refuses.
bool MacCreateFolder(const CLString& path);

// The application-data folder: the user's folder for application data, "/", the application name
// (given as code points, as a wide literal), created private to the user (mode 0700) with any missing
// folder above it; an existing folder is given mode 0700. Empty text when it cannot be found or created.
CLString PlatformApplicationDataPath(const CLString& applicationName);
