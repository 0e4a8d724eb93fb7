#pragma once

#include "OcpLogger.h"

// Writes the call-centre client's log lines into the application log under the tag "OCAPI".
// Every module that opens call-centre sessions owns one static instance and registers it with
// ocp::addLogMsgCallback while its sessions live.
class OcapiMsgLogger : public ocp::LogMsgCallback
{
public:
    ~OcapiMsgLogger() override = default;
    // 0 debug, 1 info, 3 error, any other level a warning; the line goes into the method column.
    void logMessage(Level level, const QString& line) override;
    // Every line is wanted.
    Level logLevel() const override { return 0; }
};
