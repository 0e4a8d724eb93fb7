// Test hook of the sound layer: named sound cards without hardware that the media endpoint lists
// after the machine's own cards, so that device choice, fallback and ringing on several devices
// run for real where no sound card exists. Set before zsua_initialize; they apply to the next
// stack instance. The cards are paced by the media clock like the null card.
#pragma once

#include <mediastreamer2/msfactory.h>

#include <string>
#include <vector>

namespace sipua
{

struct TestSoundCard
{
    std::string name;
    bool playback = true;
    bool capture = false;
    // WAV file (8000 Hz, mono, 16-bit) that receives what the card plays; empty: discarded. Each
    // writer opened on the card records to a file of its own: "name.wav" gives "name-1.wav",
    // "name-2.wav" and so on in opening order.
    std::string recordFile;
    // The card is listed but refuses to open its reader and writer.
    bool refuses = false;
    // The card stands for a machine's own card, whose microphone hears its speaker. Other test
    // cards say they cancel their echo themselves, as they have none.
    bool hardware = false;
    // WAV file (8000 Hz, mono, 16-bit) that the card's microphone plays over and over; empty:
    // silence. A file that cannot be opened makes the card refuse its reader.
    std::string playFile = {};
};

void SetTestSoundCards(const std::vector<TestSoundCard>& cards);
std::vector<TestSoundCard> GetTestSoundCards();

// The media endpoint: lists the test cards in |factory|'s sound-card manager when any are set.
void RegisterTestSoundCards(MSFactory* factory);

} // namespace sipua
