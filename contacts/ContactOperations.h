#pragma once

// The contacts interface. Its operations come with its subsystem and are waiting for it.
class ContactOperations
{
public:
    virtual ~ContactOperations() = default;
};
