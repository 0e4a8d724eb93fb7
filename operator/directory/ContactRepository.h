#pragma once

#include "CLString.h"
#include "ContactAttributeManager.h"

class Communicator;

// One directory repository: its name (the key under which the operator model and the registry keep
// it) and the configured key attribute, over the attribute catalogue.
class ContactRepository : public ContactAttributeManager
{
public:
    ContactRepository(const CLString& name, Communicator* communicator);
    explicit ContactRepository(Communicator* communicator);
    virtual ~ContactRepository();

    // A name and at least one attribute definition.
    virtual bool isValid() const;

    const CLString& getRepositoryName() const;
    bool setRepositoryName(const CLString& name);
    const CLString& getKeyAttribute() const;
    // An empty value keeps the previous key attribute.
    void setKeyAttribute(const CLString& attribute);

private:
    struct Names;
    Names* m_names;
};
