#include "StorageStatusCategory.h"

namespace zel
{
namespace manager_sc
{

CLStatusCode makeCLStatusCode(StorageStatusCode_e code)
{
    if (code == STORAGE_OK)
        return CLStatusCode();
    return CLStatusCode(code, storageManagerCLStatusCategory());
}

} // namespace manager_sc
} // namespace zel

const char* StorageCLStatusCategory::name() const
{
    return "storage_mngr";
}

const char* StorageCLStatusCategory::errorDescription(int code, bool* genericText) const
{
    const char* text = nullptr;
    switch (code)
    {
    case zel::manager_sc::ERR_GLOBAL_DATABASE_NOT_FOUND:
        text = "Settings DB not found (ERR_GLOBAL_DATABASE_NOT_FOUND)";
        break;
    case zel::manager_sc::ERR_DATA_MODEL_UPDATE_FAILED:
        text = "Could not update DB (ERR_DATA_MODEL_UPDATE_FAILED)";
        break;
    case zel::manager_sc::ERR_OUTDATED_DATA_MODEL:
        text = "Data model outdated (ERR_OUTDATED_DATA_MODEL)";
        break;
    case zel::manager_sc::ERR_DATABASE_DAMAGED:
        text = "Database damaged (ERR_DATABASE_DAMAGED)";
        break;
    case zel::manager_sc::ERR_DISK_FULL:
        text = "Disk full (ERR_DISK_FULL)";
        break;
    case zel::manager_sc::ERR_DATABASE_READ_ONLY:
        text = "Database read-only (ERR_DATABASE_READ_ONLY)";
        break;
    default:
        return CLStatusCategory::errorDescription(code, genericText);
    }
    if (genericText != nullptr)
        *genericText = false;
    return text;
}

bool StorageCLStatusCategory::isNonError(int code) const
{
    return code >= 0;
}

const CLStatusCategory& storageManagerCLStatusCategory()
{
    static const StorageCLStatusCategory instance{};
    return instance;
}
