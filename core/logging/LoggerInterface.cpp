#include "LoggerInterface.h"

LoggerInterface::~LoggerInterface() = default;
