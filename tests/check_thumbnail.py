#!/usr/bin/env python3
"""The thumbnailer run as a file manager runs it, and its PNG read back.

    check_thumbnail.py ENTRY THUMBNAILER CONVERTER PROBE EXAMPLES

ENTRY is the .thumbnailer file. Its Exec line is split into words as a
shell would, and %s, %i and %o are put in each word, as the freedesktop
thumbnailers are run (the movie's path has a space in it); the program is
found through PATH, which holds THUMBNAILER's folder alone. The PNG is
decoded here (zlib and the five row filters, every chunk's CRC checked)
and held to the BMP file the converter writes for the frame shown halfway
through the movie, scaled by a nearest map computed here: pixel i of a
side of n shows pixel floor((2i + 1) * m / 2n) of the picture's side m.
The frame, the pixel shape and the sizes are worked out from the probe's
facts by the rules of the manual page, not by the program's code.
"""
import configparser
import json
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

entry_file, thumbnailer, converter, probe, examples = sys.argv[1:6]
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    at, idat, header, ended = 8, b"", None, False
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in " + kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            ended = at + 12 + length == len(data)
        at += 12 + length
    if header is None or not ended:
        raise ValueError("no IHDR, or bytes past IEND")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        raise ValueError("not 8-bit RGB without interlace: %r" % (header,))
    raw = zlib.decompress(idat)
    stride = 3 * width
    if len(raw) != height * (stride + 1):
        raise ValueError("%d bytes of rows, not %d" % (len(raw), height * (stride + 1)))
    rows, above = [], bytearray(stride)
    for r in range(height):
        kind = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = above[i]
            corner = above[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + guess) & 255
            elif kind != 0:
                raise ValueError("row filter %d" % kind)
        rows.append(bytes(line))
        above = line
    return width, height, rows


def read_bmp(path):
    """(width, height, rows of RGB bytes, top row first) of a 24-bit BMP."""
    data = open(path, "rb").read()
    offset, = struct.unpack("<I", data[10:14])
    width, height = struct.unpack("<ii", data[18:26])
    stride = (3 * width + 3) & ~3
    rows = []
    for r in range(height - 1, -1, -1):
        row = data[offset + r * stride:offset + r * stride + 3 * width]
        rows.append(bytes(b for i in range(width) for b in (row[3 * i + 2], row[3 * i + 1], row[3 * i])))
    return width, height, rows


def half_up(numerator, denominator):
    return (2 * numerator + denominator) // (2 * denominator)


def expected_size(facts, box):
    """The shown size at the pixel shape, fitted within box x box."""
    w, h = facts["width"], facts["height"]
    x, y = facts["pixel_aspect"]["x"], facts["pixel_aspect"]["y"]
    if x > y:
        w = half_up(w * x, y)
    elif x < y:
        h = half_up(h * y, x)
    longest = max(w, h)
    if longest <= box:
        return w, h
    if w >= h:
        return box, max(1, half_up(h * box, longest))
    return max(1, half_up(w * box, longest)), box


def halfway_frame(facts):
    """The frame shown at half the play time of the frames listed."""
    frames = facts["frames_list"]
    end = frames[-1]["start_tick"] + frames[-1]["shown_ticks"]
    middle = end // 2
    return [f["frame"] for f in frames if f["start_tick"] <= middle][-1]


def thumbnail_command(exec_line, size, movie, output):
    words = []
    for word in shlex.split(exec_line):
        out, i = "", 0
        while i < len(word):
            if word[i] == "%" and i + 1 < len(word):
                out += {"s": str(size), "i": movie, "o": output, "%": "%"}.get(word[i + 1], "")
                i += 2
            else:
                out += word[i]
                i += 1
        words.append(out)
    return words


entry = configparser.ConfigParser(interpolation=None)
entry.optionxform = str
entry.read(entry_file)
section = entry["Thumbnailer Entry"]
if section.get("MimeType") != "video/x-anim;":
    fail("MimeType is %r" % section.get("MimeType"))
program_folder = os.path.dirname(os.path.abspath(thumbnailer))
environment = dict(os.environ, PATH=program_folder)
if shutil.which(section["TryExec"], path=program_folder) is None:
    fail("TryExec %r is not found in %s" % (section["TryExec"], program_folder))

scratch = tempfile.mkdtemp(prefix="thumbnail-")
movies = os.path.join(scratch, "My Movies")
os.mkdir(movies)


def square_copy(name):
    """The example with its BMHD's pixel shape made 11:11 (square)."""
    data = bytearray(open(os.path.join(examples, name), "rb").read())
    at = data.index(b"BMHD") + 8
    data[at + 14] = data[at + 15] = 11
    return bytes(data)


# name, movie bytes, size: a picture that is only fitted, one kept as it
# is, and pictures of 10:11 pixels heightened, then fitted or not.
cases = [
    ("square fitted", square_copy("bouncing.anim"), 256),
    ("square kept", square_copy("hamsweep.anim"), 256),
    ("tall pixels fitted", open(os.path.join(examples, "bouncing.anim"), "rb").read(), 128),
    ("tall pixels kept", open(os.path.join(examples, "halfbrite.anim"), "rb").read(), 4096),
    ("tall pixels, odd size", open(os.path.join(examples, "hamsweep.anim"), "rb").read(), 101),
]
for name, movie_bytes, size in cases:
    movie = os.path.join(movies, name + " walk.anim")
    open(movie, "wb").write(movie_bytes)
    output = os.path.join(scratch, name.replace(" ", "-") + ".png")
    run = subprocess.run(thumbnail_command(section["Exec"], size, movie, output), env=environment,
                         capture_output=True, text=True)
    if run.returncode != 0 or run.stdout or run.stderr:
        fail("%s: status %d, said %r %r" % (name, run.returncode, run.stdout, run.stderr))
        continue
    facts = json.loads(subprocess.run([probe, "--frames", movie], capture_output=True, check=True).stdout)
    frame = halfway_frame(facts)
    base = os.path.join(scratch, name.replace(" ", "-") + "-frames")
    subprocess.run([converter, movie, base], input=b"y\n", capture_output=True, check=True)
    bmp_width, bmp_height, picture = read_bmp("%s.%04d.bmp" % (base, frame))
    try:
        width, height, rows = read_png(output)
    except ValueError as error:
        fail("%s: %s" % (name, error))
        continue
    if (width, height) != expected_size(facts, size):
        fail("%s: %d x %d, not %d x %d" % ((name, width, height) + expected_size(facts, size)))
        continue
    columns = [(2 * i + 1) * bmp_width // (2 * width) for i in range(width)]
    for r in range(height):
        source = picture[(2 * r + 1) * bmp_height // (2 * height)]
        want = bytes(b for c in columns for b in source[3 * c:3 * c + 3])
        if rows[r] != want:
            fail("%s: row %d of the thumbnail differs from frame %d" % (name, r, frame))
            break
    else:
        print("ok: %s: frame %d of %d, %d x %d" % (name, frame, facts["frames_list"][-1]["frame"], width, height))

# What is refused: a line on standard error, the status, and the output
# as it was (no temporary file left beside it).
good = os.path.join(movies, "tall pixels fitted walk.anim")
not_movie = os.path.join(movies, "notes.anim")
open(not_movie, "wb").write(b"FORM\0\0\0\x10ILBMBMHD\0\0\0\0")
kept = os.path.join(scratch, "kept", "thumb.png")
os.mkdir(os.path.dirname(kept))
open(kept, "wb").write(b"older")
refusals = [
    ("not a movie", [not_movie, kept], 1, not_movie + ": "),
    ("no such movie", [os.path.join(movies, "none.anim"), kept], 1, "none.anim: "),
    ("no such folder", [good, os.path.join(scratch, "none", "t.png")], 1, "t.png: cannot write the thumbnail: "),
    ("a folder as output", [good, os.path.dirname(kept)], 1, "cannot write the thumbnail: "),
    ("the movie as output", [good, good], 2, "is the movie"),
    ("unknown option", ["--sqaure", good, kept], 2, "--sqaure: unknown option (see animj-frames-thumbnail --help)"),
    ("size out of range", ["-s", "0", good, kept], 2, "-s 0: the size must be a whole number from 1 to 4096"),
    ("size not a number", [good, kept, "-s", "12px"], 2, "-s 12px: the size must be"),
]
for name, arguments, status, words in refusals:
    run = subprocess.run([thumbnailer] + arguments, capture_output=True, text=True)
    lines = run.stderr.splitlines()
    if run.returncode != status or len(lines) != 1 or words not in lines[0] or run.stdout:
        fail("%s: status %d, said %r %r" % (name, run.returncode, run.stdout, run.stderr))
    elif not lines[0].startswith("animj-frames-thumbnail: "):
        fail("%s: the line %r does not name the program" % (name, lines[0]))
    if open(kept, "rb").read() != b"older" or os.listdir(os.path.dirname(kept)) != ["thumb.png"]:
        fail("%s: the folder of the output is changed: %r" % (name, os.listdir(os.path.dirname(kept))))
    if open(good, "rb").read() != open(os.path.join(examples, "bouncing.anim"), "rb").read():
        fail("%s: the movie is changed" % name)

# -h, --help and --version are answered wherever they stand, whatever else
# the line holds (the first of them given), and nothing is written.
version_line = "animj-frames-thumbnail (animj-frames) "
asked = [
    ([good, kept, "--help"], "Usage: animj-frames-thumbnail "),
    (["-h", "--nope", good], "Usage: animj-frames-thumbnail "),
    (["-s", "0", "--version"], version_line),
    (["--version", "--help"], version_line),
]
for arguments, begins in asked:
    run = subprocess.run([thumbnailer] + arguments, capture_output=True, text=True)
    if run.returncode != 0 or not run.stdout.startswith(begins) or run.stderr:
        fail("%r: status %d, said %r %r" % (arguments, run.returncode, run.stdout[:60], run.stderr))
    if open(kept, "rb").read() != b"older":
        fail("%r: the output is changed" % arguments)

# Options in any place, and the output written over an older file.
run = subprocess.run([thumbnailer, good, kept, "--size", "64"], capture_output=True)
if run.returncode != 0 or read_png(kept)[:2] != (64, 44):
    fail("options after the names: status %d, %r" % (run.returncode, run.stderr))

shutil.rmtree(scratch)
sys.exit(1 if failures else 0)
