"""Builds the extension _velmora with the project's CMake for pip.

Only the module's target is built (python/CMakeLists.txt), in build/pip/, for
the interpreter that runs pip; the pure-Python part comes from python/velmora.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        build = SOURCE / "build" / "pip" / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DVELMORA_BUILD_TESTS=OFF", "-DVELMORA_BUILD_FUZZERS=OFF", "-DVELMORA_BUILD_PYTHON=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        if shutil.which("ccache"):
            configure += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "velmora_python", "-j", jobs], check=True)
        built = next((build / "python" / "velmora").glob("_velmora*.so"))
        target = Path(self.get_ext_fullpath(extension.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)


setup(
    packages=["velmora"],
    package_dir={"velmora": "python/velmora"},
    ext_modules=[CMakeExtension("velmora._velmora")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build/pip/setuptools"}},
)
