#pragma once

#include "CLString.h"

// The system locale's name as language, underscore, country ("pt_PT"), read at each call from the
// first non-empty of LC_ALL, LC_MESSAGES and LANG, without its encoding and modifier
// ("pt_PT.UTF-8@euro" gives "pt_PT"). Empty text when none is set or it is "C" or "POSIX". Any thread.
CLString PlatformSystemLocale();
