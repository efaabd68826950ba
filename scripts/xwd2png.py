#!/usr/bin/python3
"""Turns an xwd dump of a 24/32-bit screen into a PNG and says whether the
rectangle x,y,w,h holds a drawing: at least `min_colours` distinct colours."""
import struct, sys, zlib

src, dst, x0, y0, w, h = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
min_colours = int(sys.argv[7]) if len(sys.argv) > 7 else 8
data = open(src, 'rb').read()
(header_size, _version, _format, depth, width, height, _xoff, byte_order, _unit, _bit_order,
 _pad, bpp, bytes_per_line, _visual, _rmask, _gmask, _bmask, _bits_rgb, _cmap, ncolors,
 _wwidth, _wheight, _wx, _wy, _border) = struct.unpack('>25I', data[:100])
if bpp not in (24, 32):
    sys.exit('xwd: %d bits per pixel, expected 24 or 32' % bpp)
step = bpp // 8
pixels = data[header_size + ncolors * 12:]
rows, colours = [], set()
for y in range(height):
    line = pixels[y * bytes_per_line: y * bytes_per_line + width * step]
    row = bytearray()
    for x in range(width):
        b, g, r = line[x * step], line[x * step + 1], line[x * step + 2]
        row += bytes((r, g, b))
        if x0 <= x < x0 + w and y0 <= y < y0 + h:
            colours.add((r, g, b))
    rows.append(b'\0' + bytes(row))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b'')
open(dst, 'wb').write(png)
print('%d colours in the window' % len(colours))
sys.exit(0 if len(colours) >= min_colours else 1)
