#!/usr/bin/env python3
"""Draws the two busy pictures of the waiting panels and writes them as GIF files.

bar.gif:     100 x 9, 13 frames of 100 ms, a run of lit segments sliding along a track.
spinner.gif: 64 x 64, 20 frames of 60 ms, a ring with a bright head and a fading tail
             on a transparent background.
Both loop endlessly. Plain Python, no imaging library: run it from this folder.
"""
import math
import struct


def lzw(pixels, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, nbits = bytearray(), 0, 0

    def put(code, width):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, min_size + 1, end + 1

    table, width, nxt = reset()
    put(clear, width)
    w = bytes([pixels[0]])
    for k in pixels[1:]:
        wk = w + bytes([k])
        if wk in table:
            w = wk
            continue
        put(table[w], width)
        if nxt < 4096:
            table[wk] = nxt
            if nxt == (1 << width) and width < 12:
                width += 1
            nxt += 1
        else:
            put(clear, width)
            table, width, nxt = reset()
        w = bytes([k])
    put(table[w], width)
    put(end, width)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def write_gif(path, w, h, palette, frames, delay_cs, transparent=None, disposal=1):
    assert len(palette) <= 256
    bits = max(1, (len(palette) - 1).bit_length())
    size = 1 << bits
    pal = list(palette) + [(0, 0, 0)] * (size - len(palette))
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", w, h, 0x80 | 0x70 | (bits - 1), 0, 0)
    for r, g, b in pal:
        gif += bytes((r, g, b))
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"
    for pixels in frames:
        packed = (disposal << 2) | (1 if transparent is not None else 0)
        gif += b"\x21\xF9\x04" + struct.pack("<BHB", packed, delay_cs, transparent or 0) + b"\x00"
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        min_size = max(2, bits)
        gif += bytes([min_size]) + sub_blocks(lzw(pixels, min_size))
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def bar():
    w, h, n = 100, 9, 13
    face, border, track = (240, 240, 240), (138, 155, 176), (255, 255, 255)
    dim, lit = (170, 200, 240), (30, 111, 217)
    palette = [face, border, track, lit, lerp(lit, dim, 0.5), dim]
    frames = []
    for f in range(n):
        px = []
        for y in range(h):
            for x in range(w):
                corner = (x in (0, w - 1)) and (y in (0, h - 1))
                if corner:
                    c = 0
                elif x in (0, w - 1) or y in (0, h - 1):
                    c = 1
                elif y == 1 or y == h - 2 or x == 1 or x == w - 2:
                    c = 2
                else:
                    seg, within = divmod(x - 2, 10)
                    c = 2
                    if within < 8:
                        # three lit segments, the leading one brightest
                        lead = f - seg
                        if lead == 0:
                            c = 3
                        elif lead == 1:
                            c = 4
                        elif lead == 2:
                            c = 5
                px.append(c)
        frames.append(px)
    write_gif("bar.gif", w, h, palette, frames, 10, disposal=1)


def spinner():
    w = h = 64
    n, levels = 20, 30
    head, tail = (30, 111, 217), (214, 222, 232)
    palette = [(255, 255, 255)] + [lerp(head, tail, i / (levels - 1)) for i in range(levels)]
    frames = []
    cx = cy = 31.5
    for f in range(n):
        head_angle = f * 360.0 / n
        px = []
        for y in range(h):
            for x in range(w):
                # coverage of the ring from a 4 x 4 supersample
                hits = 0
                for sy in range(4):
                    for sx in range(4):
                        dx = x + (sx + 0.5) / 4 - 32
                        dy = y + (sy + 0.5) / 4 - 32
                        if 18.5 <= math.hypot(dx, dy) <= 28.5:
                            hits += 1
                if hits < 8:
                    px.append(0)
                    continue
                angle = math.degrees(math.atan2(x - cx, cy - y)) % 360
                behind = (head_angle - angle) % 360
                t = min(1.0, behind / 300.0)
                px.append(1 + round(t * (levels - 1)))
        frames.append(px)
    write_gif("spinner.gif", w, h, palette, frames, 6, transparent=0, disposal=2)


if __name__ == "__main__":
    bar()
    spinner()
