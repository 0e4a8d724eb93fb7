#!/usr/bin/env python3
"""Writes the program's sounds, as the sound layer plays them (WAV, 8000 Hz, mono, 16-bit), into a
folder: the speaker test's sample "sound-test.wav", a two-note chime (660 Hz, then 880 Hz) of one
second; the ringtone of incoming calls "call-ringing_incoming.wav", two 520 Hz bursts and a pause,
1.5 seconds to a ring; and "pop.wav", a short 1320 Hz pop for a call that rings during another.
Usage: make-sounds.py FOLDER"""
import math
import os
import struct
import sys
import wave

RATE = 8000
FADE = int(0.01 * RATE)  # 10 ms rise and fall against clicks


def note(frequency, seconds, decay=0.0):
    """A sine tone with soft edges; |decay| (per second) lets it die away."""
    count = int(seconds * RATE)
    samples = []
    for i in range(count):
        envelope = min(1.0, i / FADE, (count - 1 - i) / FADE) * math.exp(-decay * i / RATE)
        samples.append(int(12000 * envelope * math.sin(2 * math.pi * frequency * i / RATE)))
    return samples


def silence(seconds):
    return [0] * int(seconds * RATE)


SOUNDS = {
    "sound-test.wav": note(660, 0.35) + silence(0.05) + note(880, 0.35) + silence(0.25),
    "call-ringing_incoming.wav": note(520, 0.3) + silence(0.15) + note(520, 0.3) + silence(0.75),
    "pop.wav": note(1320, 0.12, decay=12.0),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, samples in SOUNDS.items():
        with wave.open(os.path.join(folder, name), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main()
