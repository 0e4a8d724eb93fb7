#pragma once

#include <optional>
#include <string>
#include <vector>

// Audio fixtures and checks through the sox command line.

// Writes a mono 16-bit WAV file holding a sine tone.
bool MakeToneWav(const std::string& path, int frequencyHz, int seconds, int sampleRate = 8000);

// sox's "Rough frequency" of a WAV file (a 1 kHz tone through a G.711 call reads about
// 975..999 Hz); nullopt when sox cannot read the file.
std::optional<double> RoughFrequency(const std::string& wavPath);

// The recordings a test sound card with the record file |recordFile| made: "name.wav" gives
// "name-1.wav", "name-2.wav" ..., in the order of their names.
std::vector<std::string> CardRecordings(const std::string& recordFile);
