"""Any input ends in a movie or in LoadError, never in a crash of the
interpreter: the fuzzers' corpora and regressions, every example cut
short at many places and with bytes changed, each opened, salvaged and
read through Pillow in a child interpreter of its own batch, so that a
crash is seen as the child's death by a signal."""

import json
import os
import random
import subprocess
import sys

from animj_frames import LOAD_CODES
from conftest import PACKAGE_PATH, SOURCE

# The child: every file of its batch opened from its path and from its
# bytes, salvaged, and through Pillow, every frame made; one line a file.
CHILD = r"""
import json, sys
import animj_frames
try:
    import animj_frames.pillow
    from PIL import Image, ImageSequence, UnidentifiedImageError
except ImportError:
    Image = None
for path in sys.argv[1:]:
    outcome = {"file": path}
    with open(path, "rb") as file:
        data = file.read()
    for how, source in (("path", path), ("bytes", data)):
        try:
            movie = animj_frames.open(source)
            made = sum(1 for frame in movie)
            assert movie.facts["frames"] == made
            outcome[how] = {"frames": made}
        except animj_frames.LoadError as error:
            outcome[how] = {"code": error.code}
    try:
        movie = animj_frames.salvage(data)
        outcome["salvage"] = sum(1 for frame in movie)
    except animj_frames.SalvageError as error:
        outcome["salvage"] = "none"
    if Image is not None:
        try:
            with Image.open(path) as im:
                outcome["pillow"] = sum(1 for shown in ImageSequence.Iterator(im) if shown.load() is not None)
        except UnidentifiedImageError:
            outcome["pillow"] = "unidentified"
    print(json.dumps(outcome), flush=True)
"""


def hostile_files(scratch):
    files = []
    for folder in ("corpus", "corpus-frame_run_fuzzer", "regressions"):
        files += sorted(path for path in (SOURCE / "fuzz" / folder).rglob("*") if path.is_file())
    rng = random.Random(44)
    for example in sorted((SOURCE / "examples").glob("*.anim")):
        data = example.read_bytes()
        sizes = sorted({0, 4, 11, 12, 20, 40, 48, 100, len(data) - 1} | {rng.randrange(len(data)) for _ in range(24)})
        for size in sizes:
            path = scratch / f"{example.stem}-cut-{size}.anim"
            path.write_bytes(data[:size])
            files.append(path)
        for trial in range(24):
            changed = bytearray(data)
            for _ in range(1 + trial % 4):
                changed[rng.randrange(len(changed))] = rng.randrange(256)
            path = scratch / f"{example.stem}-changed-{trial}.anim"
            path.write_bytes(bytes(changed))
            files.append(path)
    return files


def test_no_input_crashes_the_interpreter(tmp_path):
    files = hostile_files(tmp_path)
    assert len(files) > 150
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [PACKAGE_PATH, os.environ.get("PYTHONPATH")])))
    batch = 40
    seen = []
    for start in range(0, len(files), batch):
        part = [str(path) for path in files[start : start + batch]]
        done = subprocess.run([sys.executable, "-c", CHILD, *part], capture_output=True, env=environment, timeout=600)
        lines = done.stdout.decode().splitlines()
        last = part[len(lines)] if len(lines) < len(part) else None
        assert done.returncode == 0, (f"the child died (status {done.returncode}) at {last}: "
                                      f"{done.stderr.decode()[-2000:]}")
        seen += [json.loads(line) for line in lines]
    assert [outcome["file"] for outcome in seen] == [str(path) for path in files]
    codes = set(LOAD_CODES.values())
    for outcome in seen:
        # A file loads from its path as from its bytes, and Pillow reads
        # the movies that load.
        assert outcome["path"] == outcome["bytes"], outcome
        assert "frames" in outcome["bytes"] or outcome["bytes"]["code"] in codes, outcome
        if "pillow" in outcome:
            assert outcome["pillow"] == outcome["bytes"].get("frames", "unidentified"), outcome
    # The sweep reached movies that load, movies that do not, and salvages
    # of movies that do not.
    assert any("frames" in outcome["bytes"] for outcome in seen)
    assert len({outcome["bytes"].get("code") for outcome in seen} - {None}) >= 4
    assert any("code" in outcome["bytes"] and outcome["salvage"] != "none" for outcome in seen)
