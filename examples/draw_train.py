#!/usr/bin/env python3
"""Draws the rendered train of one converter output as a PNG.

    draw_train.py INPUT.wav OUTPUT.png

Reads the WAV with Python's own wave module (not the converter's code), takes
the left channel and draws it as a trace: the mark level up, silence on the
base line, one faint tick per millisecond. The PNG is written with zlib alone
so the script needs nothing beyond a standard Python.
"""
import struct
import sys
import wave
import zlib

WIDTH = 960
HEIGHT = 200
MARGIN = 20
BACKGROUND = (255, 255, 255)
TICK = (225, 225, 225)
BASE = (170, 170, 170)
TRACE = (20, 60, 160)
FULL_SCALE = 32768


def read_left_channel(path):
    with wave.open(path, "rb") as wav:
        if wav.getnchannels() != 2 or wav.getsampwidth() != 2:
            sys.exit(f"{path}: expected 16-bit stereo")
        rate = wav.getframerate()
        data = wav.readframes(wav.getnframes())
    samples = [left for left, _ in struct.iter_unpack("<hh", data)]
    return rate, samples


def draw(rate, samples):
    pixels = [[BACKGROUND] * WIDTH for _ in range(HEIGHT)]
    plot_width = WIDTH - 2 * MARGIN
    base_y = HEIGHT - MARGIN
    scale = (HEIGHT - 2 * MARGIN) / FULL_SCALE

    def y_of(sample):
        return base_y - int(round(sample * scale))

    per_ms = rate / 1000
    ms = 0
    while ms * per_ms < len(samples):
        x = MARGIN + int(ms * per_ms * plot_width / len(samples))
        for y in range(MARGIN, base_y + 1):
            pixels[y][x] = TICK
        ms += 1
    for x in range(MARGIN, WIDTH - MARGIN):
        pixels[base_y][x] = BASE

    previous = None
    for column in range(plot_width):
        first = column * len(samples) // plot_width
        last = max(first + 1, (column + 1) * len(samples) // plot_width)
        chunk = samples[first:last]
        top, bottom = y_of(max(chunk)), y_of(min(chunk))
        if previous is not None:
            top, bottom = min(top, previous), max(bottom, previous)
        for y in range(top, bottom + 1):
            pixels[y][MARGIN + column] = TRACE
        previous = y_of(chunk[-1])
    return pixels


def write_png(path, pixels):
    def chunk(kind, body):
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

    raw = b"".join(b"\0" + bytes(v for rgb in row for v in rgb) for row in pixels)
    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: draw_train.py INPUT.wav OUTPUT.png")
    rate, samples = read_left_channel(sys.argv[1])
    write_png(sys.argv[2], draw(rate, samples))


if __name__ == "__main__":
    main()
