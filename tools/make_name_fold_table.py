#!/usr/bin/env python3
"""Writes src/batch/name_fold_table.h: for each letter of the scripts that
file names of movies are written in, the form two names share when a disk
takes them for one name.

A disk that ignores case compares names by upper case (NTFS, FAT and exFAT
by an upper-case table, simple mappings only), and one that ignores the
Unicode forms compares them decomposed (Apple's file systems). So a
letter's key is its simple upper case, then its simple lower case, then
its canonical decomposition, each part in
lower case again: two names whose keys are equal may be one
name on such a disk. Letters whose key is themselves are left out; the
key of any character not in the table is itself.

    tools/make_name_fold_table.py > src/batch/name_fold_table.h
"""
import sys
import unicodedata

RANGES = [
    (0x00C0, 0x058F),  # Latin-1 letters, Latin Extended-A and -B, IPA, Greek, Cyrillic, Armenian
    (0x10A0, 0x10FF),  # Georgian
    (0x1E00, 0x1FFF),  # Latin Extended Additional, Greek Extended
    (0x2126, 0x212B),  # Ohm, Kelvin and Angstrom signs
    (0x2160, 0x2188),  # Roman numerals
    (0x24B6, 0x24E9),  # circled letters
    (0x2C00, 0x2C7F),  # Glagolitic, Latin Extended-C
    (0xA640, 0xA7FF),  # Cyrillic Extended-B, Latin Extended-D
    (0xFF21, 0xFF5A),  # full-width letters
]


def simple(mapped, c):
    return mapped if len(mapped) == 1 else c


def key(c):
    folded = simple(simple(c.upper(), c).lower(), simple(c.upper(), c))
    return "".join(simple(x.lower(), x) for x in unicodedata.normalize("NFD", folded))


def main():
    rows = []
    for start, end in RANGES:
        for code in range(start, end + 1):
            c = chr(code)
            k = key(c)
            if k != c:
                if len(k) > 4:
                    sys.exit(f"U+{code:04X}: a key of {len(k)} characters")
                rows.append((code, [ord(x) for x in k] + [0] * (4 - len(k))))
    out = sys.stdout
    out.write("// Written by tools/make_name_fold_table.py from Unicode "
              f"{unicodedata.unidata_version}; do not edit.\n")
    out.write("// Each row: a character and the key it shares with the names a disk\n")
    out.write("// takes for the same (folder_names.cpp), sorted by the character.\n")
    out.write("#pragma once\n\n#include <cstdint>\n\n")
    out.write("struct NameFoldRow {\n  std::uint32_t character;\n  std::uint32_t key[4];\n};\n\n")
    out.write("inline constexpr NameFoldRow kNameFoldTable[] = {\n")
    for code, k in rows:
        out.write("    {0x%04X, {0x%04X, 0x%04X, 0x%04X, 0x%04X}},\n" % (code, *k))
    out.write("};\n")


main()
