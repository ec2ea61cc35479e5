"""The Pillow plugin: a movie opened as any animated image is, its frames
the module's (and so the converter's), its durations the core's."""

import io

import numpy
import pytest

PIL = pytest.importorskip("PIL", reason="Pillow (python3-pil) is not installed")
from PIL import Image, ImageSequence  # noqa: E402

import animj_frames  # noqa: E402
import animj_frames.pillow  # noqa: E402,F401
from conftest import SOURCE  # noqa: E402

EXAMPLES = sorted((SOURCE / "examples").glob("*.anim"))


@pytest.mark.parametrize("path", EXAMPLES, ids=[path.name for path in EXAMPLES])
def test_an_example_opens_as_an_animation(path):
    movie = animj_frames.open(path)
    frames = list(movie)
    with Image.open(path) as im:
        assert (im.format, im.mode, im.size) == ("ANIM", "RGB", (movie.width, movie.height))
        assert im.n_frames == len(movie) and im.is_animated == (len(movie) > 1)
        assert im.info["loop"] == 0
        walked = []
        for index, shown in enumerate(ImageSequence.Iterator(im)):
            assert shown.tell() == index
            assert shown.info["duration"] == frames[index].duration_ms
            assert numpy.array_equal(numpy.asarray(shown), frames[index].pixels), f"frame {index + 1}"
            walked.append(shown.info["duration"])
        assert len(walked) == len(frames)
        assert sum(walked) == movie.duration_ms


def test_seek_and_tell_go_both_ways_and_stop_at_the_end():
    path = SOURCE / "examples" / "bouncing.anim"
    frames = [frame.pixels for frame in animj_frames.open(path)]
    with Image.open(path) as im:
        assert im.tell() == 0
        for index in (7, 3, 23, 0, 23, 12):
            im.seek(index)
            assert im.tell() == index
            assert numpy.array_equal(numpy.asarray(im), frames[index]), f"after seek({index})"
        with pytest.raises(EOFError):
            im.seek(24)
        assert im.tell() == 12
        with pytest.raises(EOFError):
            im.seek(-1)


def test_a_file_object_and_a_damaged_movie():
    path = SOURCE / "examples" / "hamsweep.anim"
    with open(path, "rb") as file, Image.open(file) as im:
        assert im.format == "ANIM" and im.n_frames == 12
    cut = path.read_bytes()[:60000]
    with pytest.raises(PIL.UnidentifiedImageError):
        Image.open(io.BytesIO(cut))


def test_saved_as_an_animated_gif(tmp_path):
    path = SOURCE / "examples" / "bouncing.anim"
    gif = tmp_path / "bouncing.gif"
    with Image.open(path) as im:
        im.save(gif, save_all=True)
        total = animj_frames.open(path).duration_ms
    with Image.open(gif) as saved:
        assert saved.format == "GIF" and saved.is_animated and saved.size == (320, 200)
        assert saved.info.get("loop") == 0
        # Pillow merges frames that repeat the one before and keeps whole
        # hundredths: the movie's time to within a hundredth a frame.
        durations = [frame.info["duration"] for frame in ImageSequence.Iterator(saved)]
        assert abs(sum(durations) - total) <= 10 * len(durations)
        first = numpy.asarray(saved.convert("RGB"))
        assert first.shape == (200, 320, 3)
