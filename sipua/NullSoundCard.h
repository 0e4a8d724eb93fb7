// A sound card without hardware: its reader produces silence and its writer discards, both paced
// by the ticker's clock. Registered when the machine has no card that can capture or none that
// can play, so that the media stack starts and keeps its pace in CI and on machines without sound.
#pragma once

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>

namespace sipua
{

// Registers the null card with |factory|'s sound-card manager.
void RegisterNullSoundCard(MSFactory* factory);

// The null card of |factory|'s sound-card manager; null when it is not registered.
MSSndCard* FindNullSoundCard(MSFactory* factory);

// A paced silent reader and a discarding writer of the null card's kind, for other cards without
// hardware.
MSFilter* CreateNullSoundReader(MSFactory* factory);
MSFilter* CreateNullSoundWriter(MSFactory* factory);

constexpr const char* kNullSoundCardName = "Null";

} // namespace sipua
