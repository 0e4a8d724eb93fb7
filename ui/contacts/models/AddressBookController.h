#pragma once

class Communicator;

// Stand-in until its own screens and models come: holds the Communicator it will serve.
class AddressBookController
{
public:
    explicit AddressBookController(Communicator& communicator) : m_communicator(communicator) {}
    AddressBookController(const AddressBookController&) = delete;
    AddressBookController& operator=(const AddressBookController&) = delete;

    Communicator& communicator() const { return m_communicator; }

private:
    Communicator& m_communicator;
};
