"""What the Python tests are given (tests/check_python.sh sets it): the
built package on the path, the converter and the probe to hold it to, and
the program that writes the fuzzers' seed movies, a set of generated
movies of every kind."""

import atexit
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

pytest.importorskip("numpy", reason="numpy (python3-numpy) is not installed")

SOURCE = pathlib.Path(os.environ.get("ANIMJ_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
PACKAGE_PATH = os.environ.get("ANIMJ_PYTHON_PATH")
if PACKAGE_PATH:
    sys.path.insert(0, PACKAGE_PATH)


def program(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"{variable} does not name the program (run the tests through ctest)")
    return value


@pytest.fixture(scope="session")
def converter():
    return program("ANIMJ_CONVERTER")


@pytest.fixture(scope="session")
def probe():
    return program("ANIMJ_PROBE")


def example_movies():
    return sorted((SOURCE / "examples").glob("*.anim"))


_generated = []


def generated_movies():
    """Movies of every kind (indexed, Extra Halfbright, HAM6 and HAM8, plain
    and packed bodies, masks, odd widths) from the test suite's movie
    writer, written once into a scratch folder."""
    if not _generated and os.environ.get("ANIMJ_SEEDER"):
        folder = tempfile.mkdtemp(prefix="animj-python-")
        atexit.register(shutil.rmtree, folder, True)
        subprocess.run([os.environ["ANIMJ_SEEDER"], folder], check=True, stdout=subprocess.DEVNULL)
        _generated.extend(sorted(pathlib.Path(folder).glob("*.anim")))
        assert len(_generated) >= 10, f"the seed writer wrote {_generated}"
    return _generated


def pytest_generate_tests(metafunc):
    # `movie`: every example and every generated movie, each a case.
    if "movie" in metafunc.fixturenames:
        movies = example_movies() + generated_movies()
        metafunc.parametrize("movie", movies, ids=[movie.name for movie in movies])


def run_probe(probe, *arguments):
    """The probe's object and its exit status."""
    done = subprocess.run([probe, *map(str, arguments)], capture_output=True, check=False)
    return json.loads(done.stdout), done.returncode


def convert(converter, movie, folder):
    """The converter's frames of `movie`, as (name, path) in order."""
    folder.mkdir(parents=True, exist_ok=True)
    done = subprocess.run([converter, str(movie), str(folder / "f")], input=b"y\n", capture_output=True, check=False)
    assert done.returncode == 0, f"the converter failed on {movie}: {done.stdout!r} {done.stderr!r}"
    return sorted(folder.glob("f.*.bmp"), key=lambda path: int(path.name.split(".")[1]))
