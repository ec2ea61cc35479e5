"""The module held to the programs: every frame to the converter's BMP
file, the facts to the probe's object, the timing to the probe's frame
list, a failed load to the probe's words for it."""

import concurrent.futures
import hashlib

import numpy
import pytest

import animj_frames
from bmp import read_bmp
from conftest import SOURCE, convert, run_probe


def first_difference(have, want):
    rows, columns = numpy.nonzero(numpy.any(have != want, axis=2))
    return f"row {rows[0]}, column {columns[0]}: have {have[rows[0], columns[0]]}, want {want[rows[0], columns[0]]}"


def test_frames_are_the_converters_bmp_pixels(movie, converter, tmp_path):
    bmps = convert(converter, movie, tmp_path)
    opened = animj_frames.open(movie)
    numbers = []
    for frame, bmp in zip(opened, bmps, strict=True):
        want = read_bmp(bmp)
        assert frame.pixels.dtype == numpy.uint8
        assert frame.pixels.shape == (opened.height, opened.width, 3)
        assert numpy.array_equal(frame.pixels, want), f"frame {frame.number}, {first_difference(frame.pixels, want)}"
        numbers.append(frame.number)
    assert numbers == list(range(1, len(bmps) + 1))
    assert len(opened) == len(bmps)


def test_frames_from_bytes_have_the_probes_checksums(movie, probe):
    want, status = run_probe(probe, "--checksums", movie)
    assert status == 0
    opened = animj_frames.open(movie.read_bytes(), name=str(movie))
    have = [{"frame": frame.number, "md5": hashlib.md5(frame.pixels.tobytes()).hexdigest(),
             "sha256": hashlib.sha256(frame.pixels.tobytes()).hexdigest()} for frame in opened]
    assert have == want["checksums"]


def test_facts_are_the_probes(movie, probe):
    want, status = run_probe(probe, movie)
    assert status == 0
    assert animj_frames.open(movie).facts == want
    assert animj_frames.open(str(movie)).facts == want
    assert animj_frames.open(bytearray(movie.read_bytes()), name=str(movie)).facts == want


def half_up(ticks, rate, unit):
    """round(ticks * unit / rate), half up, in integers."""
    return (2 * ticks * unit + rate) // (2 * rate)


def test_timing_is_the_probes(movie, probe):
    want, status = run_probe(probe, "--frames", movie)
    assert status == 0
    opened = animj_frames.open(movie)
    rate = want["tick_rate"]
    have = []
    for frame in opened:
        have.append({"start_tick": frame.start_tick, "shown_ticks": frame.ticks})
        assert frame.start_ms == half_up(frame.start_tick, rate, 1000)
        assert frame.start_ms + frame.duration_ms == half_up(frame.start_tick + frame.ticks, rate, 1000)
    assert have == [{key: item[key] for key in ("start_tick", "shown_ticks")} for item in want["frames_list"]]
    assert opened.duration_ms == half_up(want["total_ticks"], rate, 1000)


def test_frame_by_number_and_again_from_the_start():
    opened = animj_frames.open(SOURCE / "examples" / "bouncing.anim")
    frames = [frame.pixels for frame in opened]
    for number in (5, 2, 24, 1, 24, 13):
        assert numpy.array_equal(opened.frame(number).pixels, frames[number - 1]), f"frame {number}"
    assert [frame.number for frame in opened] == list(range(1, 25))
    with pytest.raises(IndexError):
        opened.frame(25)
    with pytest.raises(IndexError):
        opened.frame(0)


def test_a_second_iteration_ends_the_first():
    opened = animj_frames.open(SOURCE / "examples" / "hamsweep.anim")
    first = iter(opened)
    next(first)
    assert len(list(opened)) == len(opened)
    with pytest.raises(RuntimeError):
        next(first)


def cut(path, size):
    return path.read_bytes()[:size]


BROKEN = [
    ("empty", lambda: b""),
    ("not IFF", lambda: b"GIF89a" + bytes(40)),
    ("FORM ANIM header alone", lambda: b"FORM\x00\x00\x00\x04ANIM"),
    ("cut in the first picture", lambda: cut(SOURCE / "examples" / "bouncing.anim", 300)),
    ("cut in a delta", lambda: cut(SOURCE / "examples" / "hamsweep.anim", 60000)),
    ("no ANSQ", lambda: (SOURCE / "examples" / "halfbrite.anim").read_bytes().replace(b"ANSQ", b"ANSX")),
]


@pytest.mark.parametrize("case", BROKEN, ids=[name for name, _ in BROKEN])
def test_a_failed_load_carries_the_probes_code_and_words(case, probe, tmp_path):
    name, make = case
    path = tmp_path / "broken.anim"
    path.write_bytes(make())
    want, status = run_probe(probe, path)
    assert status == 1 and not want["loaded"]
    for source in (path, path.read_bytes()):
        with pytest.raises(animj_frames.LoadError) as raised:
            animj_frames.open(source, name=str(path))
        error = raised.value
        assert (error.code, error.reason, error.detail) == (want["load_code"], want["reason"], want["detail"])
        assert error.detail and error.detail in str(error)
        assert animj_frames.LOAD_CODES[next(k for k, v in animj_frames.LOAD_CODES.items() if v == error.code)] == error.code


def test_a_missing_file_cannot_be_opened(tmp_path):
    with pytest.raises(animj_frames.LoadError) as raised:
        animj_frames.open(tmp_path / "none.anim")
    assert raised.value.code == animj_frames.LOAD_CODES["LOAD_CANT_OPEN"]
    assert raised.value.detail


def test_neither_a_path_nor_bytes_is_refused():
    with pytest.raises(TypeError):
        animj_frames.open(12)


def test_a_path_with_a_null_byte_is_refused_not_cut_short():
    # Cut at the null byte, the path would name the example itself.
    with pytest.raises(ValueError):
        animj_frames.open(str(SOURCE / "examples" / "bouncing.anim") + "\0.png")


SALVAGED = [
    ("whole", None),
    ("cut in a delta", 60000),
    ("cut in the first picture", 2000),
]


@pytest.mark.parametrize("case", SALVAGED, ids=[name for name, _ in SALVAGED])
def test_a_salvage_has_the_probes_facts(case, probe, tmp_path):
    name, size = case
    path = tmp_path / "damaged.anim"
    path.write_bytes(cut(SOURCE / "examples" / "hamsweep.anim", size))
    want, status = run_probe(probe, "--salvage", "--checksums", path)
    assert status == 0
    recovered = animj_frames.salvage(path)
    facts = recovered.facts
    checksums = want.pop("checksums")
    assert facts == want
    assert recovered.salvage == want["salvage"]
    assert [hashlib.md5(frame.pixels.tobytes()).hexdigest() for frame in recovered] == [c["md5"] for c in checksums]


def test_a_salvage_that_recovers_nothing_says_why(probe, tmp_path):
    path = tmp_path / "nothing.anim"
    path.write_bytes(b"FORM\x00\x00\x00\x04ANIM")
    want, status = run_probe(probe, "--salvage", path)
    assert status == 1
    with pytest.raises(animj_frames.SalvageError) as raised:
        animj_frames.salvage(path.read_bytes(), name=str(path))
    assert raised.value.why_not == want["salvage"]["why_not"]
    assert raised.value.code == want["load_code"]


def test_threads_read_movies_of_their_own_at_once():
    def digests(path):
        return [hashlib.md5(frame.pixels.tobytes()).hexdigest() for frame in animj_frames.open(path)]

    paths = sorted((SOURCE / "examples").glob("*.anim")) * 4
    want = [digests(path) for path in paths]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(digests, paths)) == want
