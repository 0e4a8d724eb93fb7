#include "OcapiMsgLogger.h"

#include "LoggerFacade.h"

void OcapiMsgLogger::logMessage(Level level, const QString& line)
{
    static const LoggerFacade logger(L"OCAPI");
    const CLString method(line);
    const CLString message;
    switch (level)
    {
    case 0:
        logger.Debug(method, message);
        break;
    case 1:
        logger.Info(method, message);
        break;
    case 3:
        logger.Error(method, message);
        break;
    default:
        logger.Warning(method, message);
        break;
    }
}
