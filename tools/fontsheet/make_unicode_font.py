#!/usr/bin/env python3
"""Writes data/VellumorUnicodeFont.txt from the X11 misc-fixed 5x7 font.

The Unicode font holds the characters that Windows-1252 lacks (Greek, Cyrillic, the rest of
Latin, arrows, box drawing, ...); the LED font keeps everything Windows-1252 has. Each line is

    0x7C, 0x12, 0x11, 0x12, 0x7C<TAB>; U+0410

five column values, leftmost first, bit 7 the top row and bit 1 the bottom row (as in the LED
font), then the code point. The source is the 5x7 cell of misc-fixed (ascent 6, descent 1), read
from its PCF file, which Debian ships in xfonts-base; its licence is "Public domain font. Share
and enjoy." (font-misc-misc/COPYING). The cell's seven rows map one to one onto the board's
seven, so capitals are six dots tall with their top on the top row, and descenders use the
bottom row. A few glyphs are drawn here instead (OVERRIDES below).

Run: python3 tools/fontsheet/make_unicode_font.py [PCF] [output]
     (defaults: /usr/share/fonts/X11/misc/5x7.pcf.gz, data/VellumorUnicodeFont.txt)
"""
import gzip
import os
import struct
import sys

PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8
PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MSB = 1 << 2
PCF_BIT_MSB = 1 << 3

CELL_WIDTH = 5
CELL_HEIGHT = 7


class Table:
    """One PCF table: its format word and a reader in the byte order that word gives."""

    def __init__(self, data, offset):
        (self.format,) = struct.unpack_from('<I', data, offset)
        self.data = data
        self.at = offset + 4
        self.order = '>' if self.format & PCF_BYTE_MSB else '<'

    def read(self, code):
        value = struct.unpack_from(self.order + code, self.data, self.at)
        self.at += struct.calcsize(code)
        return value[0] if len(value) == 1 else value


def read_pcf(path):
    opener = gzip.open if path.endswith('.gz') else open
    with opener(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'\x01fcp':
        raise SystemExit(f'{path}: not a PCF file')
    (count,) = struct.unpack_from('<I', data, 4)
    tables = {}
    for i in range(count):
        kind, _fmt, _size, offset = struct.unpack_from('<IIII', data, 8 + 16 * i)
        tables[kind] = offset

    accel = Table(data, tables.get(PCF_BDF_ACCELERATORS, tables[PCF_ACCELERATORS]))
    accel.at += 8  # the eight one-byte flags
    ascent = accel.read('i')
    descent = accel.read('i')

    t = Table(data, tables[PCF_METRICS])
    metrics = []
    if t.format & PCF_COMPRESSED_METRICS:
        for _ in range(t.read('h')):
            lsb, rsb, width, asc, desc = (b - 0x80 for b in data[t.at:t.at + 5])
            t.at += 5
            metrics.append((lsb, rsb, width, asc, desc))
    else:
        for _ in range(t.read('i')):
            lsb, rsb, width, asc, desc, _attr = t.read('hhhhhH')
            metrics.append((lsb, rsb, width, asc, desc))

    t = Table(data, tables[PCF_BITMAPS])
    glyph_count = t.read('i')
    offsets = [t.read('i') for _ in range(glyph_count)]
    sizes = [t.read('i') for _ in range(4)]
    pad = 1 << (t.format & 3)
    bits_msb = bool(t.format & PCF_BIT_MSB)
    bitmap_start = t.at
    del sizes

    def pixels(index):
        lsb, rsb, _width, asc, desc = metrics[index]
        width = rsb - lsb
        row_bytes = ((width + 7) // 8 + pad - 1) // pad * pad
        base = bitmap_start + offsets[index]
        lit = []
        for row in range(asc + desc):
            line = data[base + row * row_bytes: base + (row + 1) * row_bytes]
            for x in range(width):
                byte = line[x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if bits_msb else (byte >> (x % 8)) & 1
                if bit:
                    lit.append((lsb + x, ascent - asc + row))
        return lit

    t = Table(data, tables[PCF_BDF_ENCODINGS])
    min2, max2, min1, max1, _default = (t.read('h') for _ in range(5))
    glyphs = {}
    for b1 in range(min1, max1 + 1):
        for b2 in range(min2, max2 + 1):
            index = t.read('H')
            if index != 0xFFFF:
                glyphs[b1 * 256 + b2] = pixels(index)
    if (ascent, descent) != (6, 1):
        raise SystemExit(f'{path}: expected a 5x7 cell with ascent 6, got {ascent} and {descent}')
    return glyphs


# Glyphs drawn here instead of taken from the source, where the 5x7 cell leaves out an accent
# that tells two letters apart (the source draws Ё as Е, Ї as І, Ў as У) or draws a letter that
# does not read (Й, Ω, the Greek capitals with tonos). Seven rows of five, top row first, in the
# source's proportions: capitals six rows tall, the accent on the top row over a five-row body.
OVERRIDES = {
    0x0401: ("#..#.", "####.", "#....", "###..", "#....", "####.", "....."),  # Ё
    0x0407: (".#.#.", ".###.", "..#..", "..#..", "..#..", ".###.", "....."),  # Ї
    0x040E: (".##..", "#..#.", "#..#.", ".###.", "...#.", ".##..", "....."),  # Ў
    0x0419: (".##..", "#..#.", "#..#.", "#.##.", "##.#.", "#..#.", "....."),  # Й
    0x03A9: (".###.", "#...#", "#...#", "#...#", ".#.#.", "##.##", "....."),  # Ω
    0x0386: ("#....", "..##.", ".#..#", ".####", ".#..#", ".#..#", "....."),  # Ά
    0x0388: ("#....", ".####", ".#...", ".###.", ".#...", ".####", "....."),  # Έ
    0x0389: ("#....", ".#..#", ".#..#", ".####", ".#..#", ".#..#", "....."),  # Ή
    0x038A: ("#....", "..###", "...#.", "...#.", "...#.", "..###", "....."),  # Ί
    0x038C: ("#....", "..##.", ".#..#", ".#..#", ".#..#", "..##.", "....."),  # Ό
    0x038E: ("#....", ".#..#", ".#..#", "..##.", "...#.", "...#.", "....."),  # Ύ
    0x038F: ("#....", "..##.", ".#..#", ".#..#", "..##.", ".##.#", "....."),  # Ώ
}


def override_pixels(rows):
    assert len(rows) == CELL_HEIGHT and all(len(r) == CELL_WIDTH for r in rows), rows
    return [(x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c == '#']


def cp1252_code_points():
    """The code points that the LED font covers: every character Windows-1252 has."""
    points = set()
    for byte in range(256):
        try:
            points.add(ord(bytes([byte]).decode('cp1252')))
        except UnicodeDecodeError:
            points.add(byte)  # the five undefined bytes stand for the C1 controls of their value
    return points


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/fonts/X11/misc/5x7.pcf.gz'
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, '..', '..', 'data', 'VellumorUnicodeFont.txt')
    glyphs = read_pcf(source)
    for code, rows in OVERRIDES.items():
        glyphs[code] = override_pixels(rows)
    covered = cp1252_code_points()
    lines = ['; VellumorUnicodeFont.txt: the characters beyond Windows-1252, for texts sent as UTF-8.',
             '; Converted by tools/fontsheet/make_unicode_font.py from the X11 misc-fixed 5x7 font',
             '; (public domain: "Public domain font.  Share and enjoy.").',
             '; Five columns, leftmost first; bit 7 is the top row, bit 1 the bottom row.']
    clipped = 0
    written = 0
    for code in sorted(glyphs):
        if code in covered or code < 0x20:
            continue
        columns = [0] * CELL_WIDTH
        for x, y in glyphs[code]:
            if 0 <= x < CELL_WIDTH and 0 <= y < CELL_HEIGHT:
                columns[x] |= 1 << (7 - y)
            else:
                clipped += 1
        # A blank glyph (a space of some width) cannot be told from a missing one: leave it out,
        # so it shows as the replacement box rather than as nothing.
        if not any(columns):
            continue
        lines.append(', '.join(f'0x{c:02X}' for c in columns) + f'\t; U+{code:04X}')
        written += 1
    with open(output, 'w', encoding='ascii', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')
    print(f'{output}: {written} glyphs, {clipped} dots outside the cell dropped')


if __name__ == '__main__':
    main()
