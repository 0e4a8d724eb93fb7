#!/usr/bin/env python3
"""Writes the speaker test's sample: a two-note chime (660 Hz, then 880 Hz) of one second, as the
sound layer plays it (WAV, 8000 Hz, mono, 16-bit). Usage: make-sound-test.py OUTPUT"""
import math
import struct
import sys
import wave

RATE = 8000
FADE = int(0.01 * RATE)  # 10 ms rise and fall against clicks


def note(frequency, seconds):
    count = int(seconds * RATE)
    samples = []
    for i in range(count):
        envelope = min(1.0, i / FADE, (count - 1 - i) / FADE)
        samples.append(int(12000 * envelope * math.sin(2 * math.pi * frequency * i / RATE)))
    return samples


def silence(seconds):
    return [0] * int(seconds * RATE)


def main():
    samples = note(660, 0.35) + silence(0.05) + note(880, 0.35) + silence(0.25)
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main()
