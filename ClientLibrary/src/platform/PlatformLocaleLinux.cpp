#include "PlatformLocale.h"

#include <cstdlib>
#include <string>

CLString PlatformSystemLocale()
{
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
        {
            name = value;
            break;
        }
    }
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX")
        name.clear();
    return CLString(name.c_str(), CLFixedString::CONVERSION_UTF8);
}
