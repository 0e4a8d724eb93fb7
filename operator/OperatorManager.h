#pragma once

#include "Service.h"

#include <QXmlDefaultHandler>

class Communicator;

// Service 3, the operator service. Its own work comes with its subsystem; until then its set-up, start and
// stop answer success.
class OperatorManager : public Service, public QXmlDefaultHandler
{
public:
    // The operator-file path given with "-config" and the operating-company id given with
    // "-opCo" (each empty when not given).
    OperatorManager(Communicator* communicator, const CLString& operatorFilePath, const CLString& operatorId);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    const CLString& GetOperatorFilePath() const { return m_operatorFilePath; }
    const CLString& GetOperatorId() const { return m_operatorId; }

private:
    Communicator* m_communicator;
    CLString m_operatorFilePath;
    CLString m_operatorId;
};
