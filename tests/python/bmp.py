"""A reader of the converter's BMP files, written from the format alone so
that the frames' check shares nothing with Pillow or the core: the 14-byte
file header ("BM", the file's size, the offset of the pixels), the 40-byte
BITMAPINFOHEADER (width, height, 1 plane, 24 bits, no compression), then
the rows bottom first, each pixel blue, green, red, each row padded to a
multiple of four bytes."""

import struct

import numpy


def read_bmp(path):
    """The picture as height x width x 3 uint8, red, green, blue, top row first."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:2] == b"BM", f"{path}: no BM signature"
    file_size, offset = struct.unpack_from("<I4xI", data, 2)
    assert file_size == len(data), f"{path}: the header gives {file_size} bytes, the file holds {len(data)}"
    header_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    assert header_size == 40 and planes == 1 and bits == 24 and compression == 0, f"{path}: not a plain 24-bit BMP"
    assert width > 0 and height > 0, f"{path}: a picture of {width} x {height}"
    stride = (width * 3 + 3) // 4 * 4
    assert offset + stride * height <= len(data), f"{path}: the rows run past the end of the file"
    rows = numpy.frombuffer(data, numpy.uint8, stride * height, offset).reshape(height, stride)
    bgr = rows[::-1, : width * 3].reshape(height, width, 3)
    return bgr[:, :, ::-1].copy()
