#!/usr/bin/env python3
"""Build the application icon from its text description.

    mkicon.py DESCRIPTION OUTPUT.ico [--png PREVIEW.png] [--scale N]

The description (res/icon.txt) has a legend and one or more images:

    legend
    .  transparent
    S  7  silver
    ...
    end
    image 32x32
    <32 lines of 32 characters>
    end

Each legend line maps one character either to "transparent" or to an entry
(0-15) of the standard 16-colour VGA palette by number and name; the name is
checked against the palette so that a typo in the legend cannot silently
change a colour.  Blank lines and lines starting with '#' are ignored outside
the pixel rows.

The .ico written is the classic format: an ICONDIR, one ICONDIRENTRY per
image, then for each image a BITMAPINFOHEADER with doubled height, the
16-entry palette, the 4 bpp XOR bitmap bottom-up with rows padded to 32 bits,
and the 1 bpp AND mask bottom-up with rows padded to 32 bits.  Transparent
pixels are colour 0 in the XOR bitmap and 1 in the mask.  The output depends
only on the description: the same text always gives the same bytes.

The optional PNG preview shows every image enlarged, on a light and on a dark
background, so that transparency and contrast can be judged by eye.
"""

import argparse
import struct
import sys
import zlib

# The standard 16-colour VGA palette in the order Windows uses for 4 bpp
# bitmaps: (name, (r, g, b)).
PALETTE = [
    ("black", (0x00, 0x00, 0x00)),
    ("maroon", (0x80, 0x00, 0x00)),
    ("green", (0x00, 0x80, 0x00)),
    ("olive", (0x80, 0x80, 0x00)),
    ("navy", (0x00, 0x00, 0x80)),
    ("purple", (0x80, 0x00, 0x80)),
    ("teal", (0x00, 0x80, 0x80)),
    ("silver", (0xC0, 0xC0, 0xC0)),
    ("grey", (0x80, 0x80, 0x80)),
    ("red", (0xFF, 0x00, 0x00)),
    ("lime", (0x00, 0xFF, 0x00)),
    ("yellow", (0xFF, 0xFF, 0x00)),
    ("blue", (0x00, 0x00, 0xFF)),
    ("fuchsia", (0xFF, 0x00, 0xFF)),
    ("aqua", (0x00, 0xFF, 0xFF)),
    ("white", (0xFF, 0xFF, 0xFF)),
]

TRANSPARENT = None


class DescriptionError(Exception):
    pass


def parse_description(text):
    """Returns (legend, images): legend maps a character to a palette index
    or TRANSPARENT; images is a list of (width, height, rows)."""
    legend = {}
    images = []
    lines = text.splitlines()
    i = 0

    def fail(lineno, message):
        raise DescriptionError("line %d: %s" % (lineno + 1, message))

    while i < len(lines):
        line = lines[i].strip()
        if not line or line.startswith("#"):
            i += 1
            continue
        if line == "legend":
            i += 1
            while i < len(lines) and lines[i].strip() != "end":
                entry = lines[i].split("#", 1)[0].split()
                if entry:
                    char = entry[0]
                    if len(char) != 1:
                        fail(i, "legend key must be one character: %r" % char)
                    if char in legend:
                        fail(i, "character %r defined twice" % char)
                    if entry[1:] == ["transparent"]:
                        legend[char] = TRANSPARENT
                    elif len(entry) == 3 and entry[1].isdigit():
                        index = int(entry[1])
                        if index >= len(PALETTE):
                            fail(i, "palette index out of range: %d" % index)
                        if entry[2] != PALETTE[index][0]:
                            fail(i, "palette entry %d is %s, not %s"
                                 % (index, PALETTE[index][0], entry[2]))
                        legend[char] = index
                    else:
                        fail(i, "expected 'C transparent' or 'C INDEX NAME'")
                i += 1
            if i == len(lines):
                fail(i - 1, "legend without end")
            i += 1
            continue
        if line.startswith("image"):
            words = line.split()
            try:
                width, height = (int(v) for v in words[1].split("x"))
            except (IndexError, ValueError):
                fail(i, "expected 'image WIDTHxHEIGHT'")
            if not (1 <= width <= 255 and 1 <= height <= 255):
                fail(i, "unsupported image size %dx%d" % (width, height))
            start = i
            rows = []
            i += 1
            while i < len(lines) and lines[i].strip() != "end":
                row = lines[i].rstrip("\n").strip()
                if len(row) != width:
                    fail(i, "row has %d pixels, image is %d wide" % (len(row), width))
                for char in row:
                    if char not in legend:
                        fail(i, "character %r not in the legend" % char)
                rows.append([legend[c] for c in row])
                i += 1
            if i == len(lines):
                fail(start, "image without end")
            if len(rows) != height:
                fail(start, "image has %d rows, expected %d" % (len(rows), height))
            images.append((width, height, rows))
            i += 1
            continue
        fail(i, "unexpected text: %r" % line)
    if not images:
        raise DescriptionError("no image in the description")
    return legend, images


def encode_image(width, height, rows):
    """One icon image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask."""
    xor_stride = ((width * 4 + 31) // 32) * 4
    and_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        packed = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, index in enumerate(row):
            if index is TRANSPARENT:
                index = 0
                bits[x // 8] |= 0x80 >> (x % 8)
            if x % 2 == 0:
                packed[x // 2] |= index << 4
            else:
                packed[x // 2] |= index
        xor += packed
        mask += bits
    header = struct.pack(
        "<IiiHHIIiiII",
        40,                     # biSize
        width,                  # biWidth
        height * 2,             # biHeight: XOR bitmap and mask together
        1,                      # biPlanes
        4,                      # biBitCount
        0,                      # biCompression: BI_RGB
        len(xor) + len(mask),   # biSizeImage
        0, 0,                   # biXPelsPerMeter, biYPelsPerMeter
        16,                     # biClrUsed
        0)                      # biClrImportant
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for _, (r, g, b) in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def build_ico(images):
    blobs = [encode_image(w, h, rows) for w, h, rows in images]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (width, height, _), blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    return bytes(out)


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def build_preview(images, scale):
    """Every image enlarged by `scale`, on a light (top) and a dark (bottom)
    background, side by side."""
    backgrounds = [(0xE8, 0xE8, 0xE8), (0x00, 0x40, 0x60)]
    margin = 8
    width = margin + sum(w * scale + margin for w, _, _ in images)
    band = margin + max(h for _, h, _ in images) * scale
    height = band * len(backgrounds) + margin
    canvas = [[(0x60, 0x60, 0x60)] * width for _ in range(height)]
    for b, background in enumerate(backgrounds):
        top = b * band + margin
        left = margin
        for w, h, rows in images:
            for y in range(h * scale):
                for x in range(w * scale):
                    index = rows[y // scale][x // scale]
                    colour = background if index is TRANSPARENT else PALETTE[index][1]
                    canvas[top + y][left + x] = colour
            left += w * scale + margin
    raw = b"".join(b"\x00" + bytes(c for pixel in line for c in pixel) for line in canvas)
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))


def main(argv):
    parser = argparse.ArgumentParser(description="Build an .ico from a text description.")
    parser.add_argument("description")
    parser.add_argument("output")
    parser.add_argument("--png", help="also write an enlarged PNG preview")
    parser.add_argument("--scale", type=int, default=8, help="preview enlargement (default 8)")
    args = parser.parse_args(argv)

    with open(args.description, encoding="ascii") as f:
        text = f.read()
    try:
        _, images = parse_description(text)
    except DescriptionError as error:
        sys.stderr.write("%s: %s\n" % (args.description, error))
        return 1
    with open(args.output, "wb") as f:
        f.write(build_ico(images))
    if args.png:
        with open(args.png, "wb") as f:
            f.write(build_preview(images, max(1, args.scale)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
