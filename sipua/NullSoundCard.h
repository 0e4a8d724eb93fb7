// A sound card without hardware: its reader produces silence and its writer discards, both paced
// by the ticker's clock. Registered when the machine has no real card, so that the media stack
// starts in CI and on machines without sound.
#pragma once

#include <mediastreamer2/msfactory.h>

namespace sipua
{

// Registers the null card with |factory|'s sound-card manager.
void RegisterNullSoundCard(MSFactory* factory);

constexpr const char* kNullSoundCardName = "Null";

} // namespace sipua
