#include "LDAPContactRepository.h"

LDAPContactRepository::LDAPContactRepository(const LDAPConfig& server, Communicator* communicator)
    : LDAPConfig(server), ContactRepository(communicator)
{
}

LDAPContactRepository::~LDAPContactRepository() = default;

bool LDAPContactRepository::isValid() const
{
    return !getHostname().IsEmpty() && ContactRepository::isValid();
}
