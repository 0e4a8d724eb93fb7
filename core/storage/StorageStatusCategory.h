#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"

namespace zel
{
namespace manager_sc
{

// The codes of the category "storage_mngr": negative codes are errors.
enum StorageStatusCode_e
{
    ERR_DATABASE_READ_ONLY = -6,
    ERR_DISK_FULL = -5,
    ERR_DATABASE_DAMAGED = -4,
    ERR_GLOBAL_DATABASE_NOT_FOUND = -3,
    ERR_DATA_MODEL_UPDATE_FAILED = -2,
    ERR_OUTDATED_DATA_MODEL = -1,
    STORAGE_OK = 0,
};

// A code of "storage_mngr"; 0 gives the default category's success.
CLStatusCode makeCLStatusCode(StorageStatusCode_e code);

} // namespace manager_sc
} // namespace zel

// The category "storage_mngr": a text for each of its error codes, the base texts otherwise; codes
// of 0 and above are not errors.
class StorageCLStatusCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
    bool isNonError(int code) const override;
};

// The one instance, created on first use.
const CLStatusCategory& storageManagerCLStatusCategory();
