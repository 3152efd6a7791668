#!/usr/bin/python3
"""Draws Quillet's application icon and writes it as app_icon.ico.

The mark is a letter Q whose tail is a quill nib, in cream and gold on an ink
blue tile. The icon holds nine images: 256, 64, 48, 32, 24 and 16 pixels in
32-bit colour, then 48, 32 and 16 pixels in 8-bit colour (with a 1-bit mask).

Usage: /usr/bin/python3 make_icon.py [output.ico]   (needs python3-pil)
"""
import io
import struct
import sys

from PIL import Image, ImageDraw

MASTER = 1024
TRUE_COLOUR_SIZES = (256, 64, 48, 32, 24, 16)
PALETTE_SIZES = (48, 32, 16)

INK_TOP = (52, 56, 140)
INK_BOTTOM = (26, 28, 84)
CREAM = (248, 242, 228)
GOLD = (232, 176, 72)
GOLD_DARK = (170, 116, 36)


def draw_master():
    """The mark at 1024 pixels; every image is scaled down from it."""
    tile = Image.new("RGBA", (MASTER, MASTER), (0, 0, 0, 0))
    gradient = Image.new("RGBA", (MASTER, MASTER))
    pixels = gradient.load()
    for y in range(MASTER):
        t = y / (MASTER - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(INK_TOP, INK_BOTTOM))
        for x in range(MASTER):
            pixels[x, y] = colour + (255,)
    mask = Image.new("L", (MASTER, MASTER), 0)
    ImageDraw.Draw(mask).rounded_rectangle((32, 32, MASTER - 33, MASTER - 33), radius=200,
                                           fill=255)
    tile.paste(gradient, (0, 0), mask)

    draw = ImageDraw.Draw(tile)
    # The bowl of the Q: a thick ring, a little up and to the left.
    cx, cy, outer, stroke = 468, 460, 300, 118
    draw.ellipse((cx - outer, cy - outer, cx + outer, cy + outer), fill=CREAM)
    inner = outer - stroke
    draw.ellipse((cx - inner, cy - inner, cx + inner, cy + inner), fill=(0, 0, 0, 0))
    # Refill the hole with the tile beneath, so the ring stays a ring.
    hole = Image.new("L", (MASTER, MASTER), 0)
    ImageDraw.Draw(hole).ellipse((cx - inner, cy - inner, cx + inner, cy + inner), fill=255)
    tile.paste(gradient, (0, 0), hole)

    # The tail: a quill nib from the bowl's lower right toward the corner.
    nib = [(560, 560), (700, 520), (880, 860), (860, 880), (520, 700)]
    draw.polygon(nib, fill=GOLD)
    # The nib's slit and the breather hole read as a pen point.
    draw.line((640, 640, 850, 850), fill=GOLD_DARK, width=26)
    draw.ellipse((605, 605, 675, 675), fill=GOLD_DARK)
    return tile


def scaled(master, size):
    return master.resize((size, size), Image.LANCZOS)


def and_mask(image):
    """1-bit transparency mask, bottom-up rows padded to 32 bits; 1 = see-through."""
    size = image.width
    stride = ((size + 31) // 32) * 4
    alpha = image.getchannel("A").load()
    rows = []
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if alpha[x, y] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    return b"".join(rows)


def bitmap_header(size, bit_count, colours_used):
    # Height counts the colour image and the mask together.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bit_count, 0, 0, 0, 0,
                       colours_used, 0)


def true_colour_image(image):
    size = image.width
    if size == 256:
        png = io.BytesIO()
        image.save(png, format="PNG", optimize=True)
        return png.getvalue()
    pixels = image.load()
    body = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixels[x, y]
            body += bytes((b, g, r, a))
    return bitmap_header(size, 32, 0) + bytes(body) + and_mask(image)


def palette_image(image):
    """8-bit colour: 255 colours of the image plus black for see-through pixels."""
    size = image.width
    opaque = Image.new("RGB", image.size, (0, 0, 0))
    opaque.paste(image, (0, 0), image)
    quantised = opaque.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=0)
    palette = quantised.getpalette()[: 255 * 3]
    palette += [0, 0, 0] * (256 - len(palette) // 3)
    transparent_index = 255
    alpha = image.getchannel("A").load()
    indexes = quantised.load()
    stride = (size + 3) // 4 * 4
    body = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            row[x] = indexes[x, y] if alpha[x, y] >= 128 else transparent_index
        body += row
    quads = b"".join(bytes((palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3], 0))
                     for i in range(256))
    return bitmap_header(size, 8, 256) + quads + bytes(body) + and_mask(image)


def write_icon(path):
    master = draw_master()
    images = [(size, 32, true_colour_image(scaled(master, size))) for size in TRUE_COLOUR_SIZES]
    images += [(size, 8, palette_image(scaled(master, size))) for size in PALETTE_SIZES]

    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, bit_count, payload in images:
        dimension = 0 if size == 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, bit_count,
                               len(payload), offset)
        data += payload
        offset += len(payload)
    with open(path, "wb") as out:
        out.write(directory + entries + data)


if __name__ == "__main__":
    write_icon(sys.argv[1] if len(sys.argv) > 1 else "app_icon.ico")
