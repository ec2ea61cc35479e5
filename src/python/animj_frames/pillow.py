"""A Pillow plugin for Amiga IFF ANIM movies with ANIM-J deltas.

    import animj_frames.pillow
    from PIL import Image, ImageSequence
    im = Image.open("movie.anim")          # format "ANIM", mode "RGB"
    im.n_frames, im.is_animated, im.info["duration"], im.info["loop"]
    im.save("movie.gif", save_all=True)

Importing this module registers the format with Pillow (by the file's
first bytes, "FORM" at 0 and "ANIM" at 8, and the .anim extension). Every
frame is the converter's, and info["duration"] is the frame's time in
milliseconds from the movie's own ticks, each frame's start rounded from
its exact start so that the durations add up to the movie's time.
info["loop"] is 0: the movie plays again and again, as a looping GIF.
"""

import io

from PIL import Image, ImageFile

from . import LoadError, open as open_movie

__all__ = ["AnimImageFile"]

FORMAT = "ANIM"


def _accept(prefix):
    return prefix[:4] == b"FORM" and prefix[8:12] == b"ANIM"


class AnimImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Amiga IFF ANIM movie (ANIM-J)"
    _close_exclusive_fp_after_loading = False

    def _open(self):
        if not _accept(self.fp.read(12)):
            raise SyntaxError("not an IFF ANIM movie")
        self.fp.seek(0)
        data = self.fp.read()
        name = self.filename if isinstance(self.filename, str) else ""
        try:
            self._movie = open_movie(data, name=name)
        except LoadError as error:
            # Pillow turns a SyntaxError into "cannot identify image file".
            raise SyntaxError(str(error)) from error
        self._fp = self.fp  # the file Pillow opened, closed with the image
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = "RGB"  # Pillow 10.1 and later
        else:
            self.mode = "RGB"
        self._size = (self._movie.width, self._movie.height)
        self.n_frames = len(self._movie)
        self.is_animated = self.n_frames > 1
        self.info["loop"] = 0
        self._shown = -1
        self._show(0)

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._show(frame)

    def tell(self):
        return self._shown

    # A frame is made when its pixels are first wanted: a seek sets the
    # frame's timing and a tile of raw RGB rows, which load() fills from
    # the frame run.
    def _show(self, index):
        start_tick, ticks, start_ms, duration_ms = self._movie.timing(index + 1)
        self._shown = index
        self.info["duration"] = duration_ms
        self.info["timestamp"] = start_ms
        self.tile = [("raw", (0, 0) + self.size, 0, ("RGB", 0, 1))]
        self.im = None

    def load(self):
        if self.tile:
            shown = self._movie.frame(self._shown + 1)
            self.fp = io.BytesIO(shown.pixels.tobytes())
        return super().load()


Image.register_open(FORMAT, AnimImageFile, _accept)
Image.register_extensions(FORMAT, [".anim"])
Image.register_mime(FORMAT, "video/x-anim")
