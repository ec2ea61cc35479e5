#!/usr/bin/env python3
"""The desktop's type of a movie, with the project's shared-mime-info package.

    check_mime.py PACKAGE THUMBNAILER_ENTRY [SYSTEM_PACKAGES_FOLDER]

PACKAGE (packaging/animj-frames.xml) and the system's freedesktop.org.xml
are put in a scratch database, which update-mime-database builds; the
type of each file below is then looked up here in the database's globs2
and magic files, as freedesktop.org's shared MIME database is read
(the names first, the heaviest and then the longest pattern winning; the
first bytes when no name matches), without xdg-mime or gio. The same
files are looked up in a database without PACKAGE, to show what it adds.
Status 77 (a skip) without update-mime-database or the system's file.
"""
import configparser
import fnmatch
import os
import shutil
import subprocess
import sys
import tempfile

package, entry_file = sys.argv[1:3]
system_folder = sys.argv[3] if len(sys.argv) > 3 else "/usr/share/mime/packages"
system_file = os.path.join(system_folder, "freedesktop.org.xml")
if shutil.which("update-mime-database") is None or not os.path.exists(system_file):
    print("skipped: update-mime-database or %s is not installed (shared-mime-info)" % system_file)
    sys.exit(77)


def build_database(folder, files):
    os.makedirs(os.path.join(folder, "packages"))
    for name in files:
        shutil.copy(name, os.path.join(folder, "packages"))
    subprocess.run(["update-mime-database", folder], check=True, capture_output=True)
    return read_globs(os.path.join(folder, "globs2")), read_magic(os.path.join(folder, "magic"))


def read_globs(path):
    globs = []
    for line in open(path, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        fields = line.rstrip("\n").split(":")
        weight, kind, pattern = int(fields[0]), fields[1], fields[2]
        flags = fields[3].split(",") if len(fields) > 3 else []
        globs.append((weight, kind, pattern, "cs" in flags))
    return globs


def read_magic(path):
    """[(priority, type, rules)], a rule being (indent, offset, value, mask, range)."""
    data = open(path, "rb").read()
    assert data.startswith(b"MIME-Magic\0\n"), "not a magic file"
    at, sections = len(b"MIME-Magic\0\n"), []
    while at < len(data):
        end = data.index(b"]\n", at)
        priority, kind = data[at + 1:end].decode().split(":", 1)
        rules, at = [], end + 2
        while at < len(data) and data[at:at + 1] != b"[":
            arrow = data.index(b">", at)
            indent = int(data[at:arrow] or b"0")
            equals = data.index(b"=", arrow)
            offset = int(data[arrow + 1:equals])
            length = int.from_bytes(data[equals + 1:equals + 3], "big")
            value = data[equals + 3:equals + 3 + length]
            at = equals + 3 + length
            mask, word, extent = None, 1, 1
            if data[at:at + 1] == b"&":
                mask = data[at + 1:at + 1 + length]
                at += 1 + length
            if data[at:at + 1] == b"~":
                stop = at + 1
                while data[stop:stop + 1].isdigit():
                    stop += 1
                word, at = int(data[at + 1:stop]), stop
            if data[at:at + 1] == b"+":
                stop = at + 1
                while data[stop:stop + 1].isdigit():
                    stop += 1
                extent, at = int(data[at + 1:stop]), stop
            assert data[at:at + 1] == b"\n", "a magic line that does not end where it should"
            at += 1
            rules.append((indent, offset, value, mask, extent))
        sections.append((int(priority), kind, rules))
    return sections


def rule_matches(rule, head):
    _, offset, value, mask, extent = rule
    for start in range(offset, offset + extent):
        piece = head[start:start + len(value)]
        if len(piece) < len(value):
            return False
        if mask is not None:
            piece = bytes(a & b for a, b in zip(piece, mask))
            value = bytes(a & b for a, b in zip(value, mask))
        if piece == value:
            return True
    return False


def rules_match(rules, head, first, indent):
    """Whether any rule at `indent` from `first` on matches, with its children."""
    i = first
    while i < len(rules) and rules[i][0] >= indent:
        if rules[i][0] == indent and rule_matches(rules[i], head):
            has_children = i + 1 < len(rules) and rules[i + 1][0] > indent
            if not has_children or rules_match(rules, head, i + 1, indent + 1):
                return True
        i += 1
    return False


def type_of(database, name, head):
    globs, magic = database
    matches = []
    for weight, kind, pattern, case_sensitive in globs:
        subject, wanted = (name, pattern) if case_sensitive else (name.lower(), pattern.lower())
        if fnmatch.fnmatchcase(subject, wanted):
            matches.append((weight, len(pattern), kind))
    if matches:
        best = max(matches)
        kinds = {kind for weight, length, kind in matches if (weight, length) == best[:2]}
        if len(kinds) == 1:
            return kinds.pop()
    for priority, kind, rules in sorted(magic, key=lambda s: -s[0]):
        if rules_match(rules, head, 0, 0):
            return kind
    return "application/octet-stream"


movie = b"FORM\0\0\x01\x00ANIMFORM\0\0\0\x40ILBMBMHD\0\0\0\x14"
picture = b"FORM\0\0\x01\x00ILBMBMHD\0\0\0\x14"
other_iff = b"FORM\0\0\x01\x00TEXTCHRS\0\0\0\x04"
# name, first bytes, type with the package, type without it
cases = [
    ("walk.anim", movie, "video/x-anim", "application/x-iff"),
    ("WALK.ANIM", movie, "video/x-anim", "application/x-iff"),
    ("walk", movie, "video/x-anim", "application/x-iff"),
    ("walk.bin", movie, "video/x-anim", "application/x-iff"),
    ("walk.anim5", movie, "video/x-anim", "video/x-anim"),
    ("empty.anim", b"", "video/x-anim", "application/octet-stream"),
    ("picture", picture, "image/x-ilbm", "image/x-ilbm"),
    ("text", other_iff, "application/x-iff", "application/x-iff"),
]
scratch = tempfile.mkdtemp(prefix="mime-")
failures = 0
try:
    with_package = build_database(os.path.join(scratch, "with"), [system_file, package])
    without = build_database(os.path.join(scratch, "without"), [system_file])
    for name, head, want, before in cases:
        have, had = type_of(with_package, name, head), type_of(without, name, head)
        if have != want or had != before:
            print("FAIL: %s: %s with the package (want %s), %s without (want %s)" % (name, have, want, had, before))
            failures += 1
        else:
            print("ok: %s: %s" % (name, have))
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(entry_file)
    types = [t for t in entry["Thumbnailer Entry"]["MimeType"].split(";") if t]
    if types != ["video/x-anim"]:
        print("FAIL: the thumbnailer entry is for %r, not the package's video/x-anim" % types)
        failures += 1
finally:
    shutil.rmtree(scratch)
sys.exit(1 if failures else 0)
