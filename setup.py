"""The extension of the animj_frames package, built by CMake.

pyproject.toml holds the package's description; this file only tells
setuptools that animj_frames._core is made by the project's own CMake
build (src/python/python.cmake), for the interpreter that runs pip.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        import pybind11

        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        os.makedirs(build, exist_ok=True)
        subprocess.run(
            ["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
             f"-DANIMJ_PYTHON={sys.executable}", f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
             "-DANIMJ_VIDEO=OFF", "-DBUILD_TESTING=OFF"],
            check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", build, "--target", "animj_python_core", "-j", jobs], check=True)
        package = os.path.join(build, "python", "animj_frames")
        built = [name for name in os.listdir(package) if name.startswith("_core.")]
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made no single extension in {package}: {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(package, built[0]), target)


setup(ext_modules=[CMakeExtension("animj_frames._core")], cmdclass={"build_ext": BuildWithCMake})
