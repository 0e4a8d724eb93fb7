#pragma once

class CLString;

// Hand-offs to the user's desktop. Nothing is ever run through a shell: paths and URLs travel as
// arguments of the desktop's own calls. Any thread.

// Opens the URL with the user's default handler, after writing every blank as "%20". The units are
// taken as code points. A URL that cannot be parsed opens nothing.
void MacOpenUrl(const CLString& url);

// Shows the file, selected, in the user's file manager (org.freedesktop.FileManager1 on the session
// bus); without such a file manager, opens the folder that holds the file. The path holds its UTF-8
// bytes one per unit. False when neither could be done.
bool PlatformRevealFile(const CLString& path);
