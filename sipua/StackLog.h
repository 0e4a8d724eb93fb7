// The SIP and media libraries' own log: off, or written to one file at a given level
// (1 errors ... 6 everything).
#pragma once

#include <string>

#include "StackStatus.h"

namespace sipua
{

// Level 0 or an empty file name switches the log off.
Status pjsua_reconfigure_logging(int level, const std::string& fileName);

} // namespace sipua
