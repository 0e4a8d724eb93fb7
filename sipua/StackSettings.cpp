#include "StackSettings.h"

#include <mutex>

namespace sipua
{

namespace
{

std::mutex settingsMutex;
StackSettings currentSettings;

} // namespace

void SetStackSettings(const StackSettings& settings)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    currentSettings = settings;
}

StackSettings GetStackSettings()
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    return currentSettings;
}

} // namespace sipua
