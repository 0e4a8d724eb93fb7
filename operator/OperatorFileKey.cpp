#include "OperatorFileKey.h"

#include "AES.h"
#include "Communicator.h"
#include "LoggerFacade.h"
#include "SettingsManager.h"

#include <QString>
#include <cstdlib>

namespace
{
LoggerFacade logger(L"OperatorFileKey");

// The built-in key in the digit encoding of AES::DecodeKey.
const wchar_t* const BUILT_IN_KEY = L"27805507510048141142061181405215110180511404"
                                    L"51207912112100511811418052151161204816114091";
} // namespace

const wchar_t* const OperatorFileKey::KEY_SETTING = L"OPERATOR_FILE_KEY";
const char* const OperatorFileKey::KEY_ENVIRONMENT_VARIABLE = "BREVON_OPERATOR_FILE_KEY";

CLString OperatorFileKey::BuiltIn()
{
    return AES::DecodeKey(CLString(BUILT_IN_KEY));
}

CLString OperatorFileKey::Get(Communicator* communicator)
{
    if (const char* fromEnvironment = std::getenv(KEY_ENVIRONMENT_VARIABLE))
    {
        const CLString key(QString::fromLocal8Bit(fromEnvironment).toStdWString().c_str());
        if (key.Length() == KEY_LENGTH)
            return key;
        logger.Warning("Get",
                       CLString::Format(
                           L"Ignoring the operator-file key of %s: it must have 16 characters",
                           CLString(KEY_ENVIRONMENT_VARIABLE, CLFixedString::CONVERSION_LATIN1).ToUnicode()));
    }
    SettingsManager* settings = communicator != nullptr ? communicator->Settings() : nullptr;
    CLString stored;
    if (settings != nullptr &&
        settings->GetString(SettingsManager::SETTING_APPLICATION, CLString(KEY_SETTING), stored))
    {
        if (stored.Length() == KEY_LENGTH)
            return stored;
        logger.Warning(
            "Get",
            CLString::Format(L"Ignoring the operator-file key of the setting %s: it must have 16 characters",
                             KEY_SETTING));
    }
    return BuiltIn();
}
