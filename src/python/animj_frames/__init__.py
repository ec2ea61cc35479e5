"""Amiga IFF ANIM movies with ANIM-J deltas, read by the animj-frames core.

    import animj_frames
    movie = animj_frames.open("movie.anim")    # a path, or the file's bytes
    movie.facts["width"], movie.facts["tick_rate"]
    for frame in movie:                         # in play order
        frame.pixels                            # height x width x 3, uint8, RGB
        frame.start_ms, frame.duration_ms

The facts are the fields animj-frames-info prints (animj-frames-info(1)),
and every frame's pixels are those of the converter's BMP file. A movie
that does not load raises LoadError, with the core's code and words.
``import animj_frames.pillow`` lets Pillow's Image.open read movies too.
"""

import os

from . import _core

__all__ = ["open", "salvage", "Movie", "Frame", "LoadError", "SalvageError"]

LOAD_CODES = dict(_core.LOAD_CODES)


class LoadError(Exception):
    """A movie that did not load.

    ``code`` is the loader's code (``LOAD_CODES`` names them), ``reason``
    the converter's line for it and ``detail`` what the load found there,
    for example "the file ends at byte 830, inside the delta that starts
    at byte 612".
    """

    def __init__(self, name, code, reason, detail):
        words = f"{name}: {reason}" if name else reason
        if detail:
            words += f" ({detail})"
        super().__init__(words)
        self.name = name
        self.code = code
        self.reason = reason
        self.detail = detail


class SalvageError(LoadError):
    """A damaged movie of which nothing can be recovered: ``why_not`` says why."""

    def __init__(self, name, code, reason, detail, why_not):
        super().__init__(name, code, reason, detail)
        self.why_not = why_not
        self.args = (f"{name}: nothing can be recovered: {why_not}" if name else
                     f"nothing can be recovered: {why_not}",)


class Frame:
    """One frame in play order: ``number`` (from 1), ``pixels`` (a numpy
    array, height x width x 3, uint8, RGB, rows top first), its start and
    duration in the movie's ticks (``start_tick``, ``ticks``) and in
    milliseconds (``start_ms``, ``duration_ms``, each rounded from the
    exact start). ``numpy.asarray(frame)`` gives the pixels."""

    __slots__ = ("number", "pixels", "start_tick", "ticks", "start_ms", "duration_ms")

    def __init__(self, number, pixels, timing):
        self.number = number
        self.pixels = pixels
        self.start_tick, self.ticks, self.start_ms, self.duration_ms = timing

    def __array__(self, dtype=None, copy=None):
        if dtype is None or dtype == self.pixels.dtype:
            return self.pixels.copy() if copy else self.pixels
        return self.pixels.astype(dtype)

    def __repr__(self):
        return (f"<Frame {self.number}: {self.pixels.shape[1]}x{self.pixels.shape[0]}, "
                f"{self.duration_ms} ms from {self.start_ms} ms>")


class Movie:
    """A loaded (or recovered) movie. Iterating it gives its frames in play
    order, each made from the one before; a new iteration starts again from
    frame 1, and ends an iteration still under way."""

    def __init__(self, core, name):
        self._core = core
        self.name = name
        self._facts = None
        self._iteration = 0

    @property
    def facts(self):
        """The probe's object of the movie, as one dict (a copy each time)."""
        if self._facts is None:
            self._facts = self._core.facts()
        return _copy(self._facts)

    @property
    def salvage(self):
        """What a salvage recovered (the probe's "salvage" object), or None
        for a movie that was opened."""
        return self.facts.get("salvage")

    width = property(lambda self: self._core.width)
    height = property(lambda self: self._core.height)
    tick_rate = property(lambda self: self._core.tick_rate)
    total_ticks = property(lambda self: self._core.total_ticks)

    def __len__(self):
        return self._core.frames

    @property
    def duration_ms(self):
        """The whole movie's time, in milliseconds."""
        if len(self) == 0:
            return 0
        start, ticks, start_ms, duration_ms = self._core.frame_timing(len(self))
        return start_ms + duration_ms

    def timing(self, number):
        """Frame ``number``'s (start_tick, ticks, start_ms, duration_ms)."""
        return self._core.frame_timing(number)

    def __iter__(self):
        self._iteration += 1
        iteration = self._iteration
        self._core.rewind()
        while True:
            if iteration != self._iteration:
                raise RuntimeError("the movie's frames were started again by another iteration")
            pixels = self._core.next_frame()
            if pixels is None:
                return
            number = self._core.frame
            yield Frame(number, pixels, self._core.frame_timing(number))

    def frame(self, number):
        """Frame ``number`` (from 1): the frames after the one made last are
        made in turn; an earlier one means starting again from frame 1."""
        if not 1 <= number <= len(self):
            raise IndexError(f"no frame {number}: the movie has {len(self)}")
        self._iteration += 1  # an iteration under way no longer follows
        if self._core.frame >= number:
            self._core.rewind()
        pixels = None
        while self._core.frame < number:
            pixels = self._core.next_frame()
        return Frame(number, pixels, self._core.frame_timing(number))

    def __repr__(self):
        return f"<animj_frames.Movie {self.name!r}: {self.width}x{self.height}, {len(self)} frames>"


def _copy(value):
    if isinstance(value, dict):
        return {key: _copy(item) for key, item in value.items()}
    if isinstance(value, list):
        return [_copy(item) for item in value]
    return value


def _source(source, name):
    """(path bytes, None) for a path, (None, bytes-like) for a movie's bytes."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return None, source, os.fsencode(name) if name is not None else b""
    if isinstance(source, (str, os.PathLike)):
        path = os.fsencode(source)
        if b"\0" in path:
            raise ValueError("embedded null byte in the path")  # as open() says
        return path, None, os.fsencode(name) if name is not None else path
    raise TypeError(f"a path or the movie's bytes, not {type(source).__name__}")


def open(source, name=None):
    """Loads a movie from a path (str or os.PathLike) or from the file's
    bytes (bytes, bytearray, memoryview: bytes are always the movie, never
    a path). ``name`` is what the facts and errors
    call it (the path, when a path is given). Raises LoadError."""
    path, data, label = _source(source, name)
    if path is not None:
        core, code, reason, detail = _core.load_file(path)
    else:
        core, code, reason, detail = _core.load_bytes(data, label)
    shown = os.fsdecode(label)
    if core is None:
        raise LoadError(shown, code, reason, detail)
    return Movie(core, shown)


def salvage(source, name=None):
    """What a damaged movie still holds, as the salvage program reads it:
    a Movie whose ``salvage`` says what was recovered and what was lost (a
    movie that loads is taken whole). Raises SalvageError when nothing can
    be recovered."""
    path, data, label = _source(source, name)
    if path is not None:
        core, code, reason, detail, why_not = _core.salvage_file(path)
    else:
        core, code, reason, detail, why_not = _core.salvage_bytes(data, label)
    shown = os.fsdecode(label)
    if core is None:
        raise SalvageError(shown, code, reason, detail, why_not)
    return Movie(core, shown)
