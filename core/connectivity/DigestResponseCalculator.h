#pragma once

// The object that computes SIP digest responses for accounts without a SIP password (the login
// service); the connectivity service only keeps the pointer. Its operations come with the SIP
// call services and are waiting for them.
class DigestResponseCalculator
{
public:
    virtual ~DigestResponseCalculator() = default;
};
