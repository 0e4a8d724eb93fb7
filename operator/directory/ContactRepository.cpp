#include "ContactRepository.h"

struct ContactRepository::Names
{
    CLString repositoryName;
    CLString keyAttribute;
};

ContactRepository::ContactRepository(const CLString& name, Communicator*) : m_names(new Names)
{
    m_names->repositoryName = name;
}

ContactRepository::ContactRepository(Communicator* communicator) : ContactRepository(CLString(), communicator)
{
}

ContactRepository::~ContactRepository()
{
    delete m_names;
}

bool ContactRepository::isValid() const
{
    return !m_names->repositoryName.IsEmpty() && !getAttributes().IsEmpty();
}

const CLString& ContactRepository::getRepositoryName() const
{
    return m_names->repositoryName;
}

bool ContactRepository::setRepositoryName(const CLString& name)
{
    m_names->repositoryName = name;
    return true;
}

const CLString& ContactRepository::getKeyAttribute() const
{
    return m_names->keyAttribute;
}

void ContactRepository::setKeyAttribute(const CLString& attribute)
{
    if (!attribute.IsEmpty())
        m_names->keyAttribute = attribute;
}
