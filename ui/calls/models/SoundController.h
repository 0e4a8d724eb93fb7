#pragma once

class Communicator;

// Stand-in until its own screens and models come: holds the Communicator it will serve.
class SoundController
{
public:
    explicit SoundController(Communicator& communicator) : m_communicator(communicator) {}
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;

    Communicator& communicator() const { return m_communicator; }

private:
    Communicator& m_communicator;
};
