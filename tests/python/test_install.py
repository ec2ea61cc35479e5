"""`pip install .` from a copy of the source tree, into a virtual
environment that sees the system's packages (setuptools, pybind11, numpy,
Pillow), without reaching PyPI: the installed package reads the examples
as the built one does."""

import hashlib
import json
import os
import shutil
import subprocess
import sys

import pytest

import animj_frames
from conftest import SOURCE

LEFT_OUT = {".git", "build", "out", "node_modules", "__pycache__", "Testing"}

CHILD = r"""
import hashlib, json, sys
import animj_frames, animj_frames.pillow
from PIL import Image
movies = {}
for path in sys.argv[1:]:
    movies[path] = [hashlib.md5(frame.pixels.tobytes()).hexdigest() for frame in animj_frames.open(path)]
    with Image.open(path) as im:
        assert im.format == "ANIM" and im.n_frames == len(movies[path])
print(json.dumps({"module": animj_frames.__file__, "movies": movies}))
"""


def test_pip_install_from_the_source_tree(tmp_path):
    try:
        import venv  # noqa: F401
        import ensurepip  # noqa: F401
    except ImportError:
        pytest.skip("no venv or ensurepip for this interpreter (python3-venv)")
    tree = tmp_path / "source"
    shutil.copytree(SOURCE, tree, ignore=lambda folder, names: [n for n in names if n in LEFT_OUT or n.endswith(".egg-info")])
    environment = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(environment)], check=True)
    python = environment / "bin" / "python"
    quiet = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONPATH="")
    done = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", str(tree)],
                          capture_output=True, env=quiet, cwd=tmp_path)
    assert done.returncode == 0, done.stdout.decode()[-4000:] + done.stderr.decode()[-4000:]
    examples = sorted(str(path) for path in (SOURCE / "examples").glob("*.anim"))
    done = subprocess.run([str(python), "-c", CHILD, *examples], capture_output=True, env=quiet, cwd=tmp_path, check=True)
    installed = json.loads(done.stdout)
    assert installed["module"].startswith(str(environment))
    for path in examples:
        want = [hashlib.md5(frame.pixels.tobytes()).hexdigest() for frame in animj_frames.open(path)]
        assert installed["movies"][path] == want, path
