#pragma once

// The call-control interface. Its operations come with its subsystem and are waiting for it.
class CallsOperations
{
public:
    virtual ~CallsOperations() = default;
};
