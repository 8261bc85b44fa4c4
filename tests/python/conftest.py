"""Study folders and the programs the module is compared with.

The paths come from the test command (tests/python/CMakeLists.txt):
VELMC, XTUBEX, VELMORA_DATA (the engine's tables) and VELMORA_FIXTURES.
"""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

VELMC = os.environ.get("VELMC", "")
XTUBEX = os.environ.get("XTUBEX", "")
DATA = Path(os.environ.get("VELMORA_DATA", Path(__file__).resolve().parents[2] / "data"))
FIXTURES = Path(os.environ.get("VELMORA_FIXTURES", Path(__file__).resolve().parents[1] / "fixtures"))
SPECTRUM = FIXTURES / "spectrum-80kV-2.5mmAl.dat"


def phantom_text(angle, fid, fsd, field, couch, photons, name):
    """"Phantom.dat" as velmc reads it: one number a line, then the result name."""
    return "\r\n".join([angle, fid, fsd, field, couch, photons, name]) + "\r\n"


class StudyFolder:
    def __init__(self, path: Path):
        self.path = path
        for table in ("Water.mix", "Water.xfs", "Mus-XP.dat"):
            shutil.copy(DATA / table, path / table)
        shutil.copy(SPECTRUM, path / "B_TUBEX.dat")

    def write_phantom(self, *lines):
        (self.path / "Phantom.dat").write_bytes(phantom_text(*lines).encode("ascii"))

    def velmc(self, *arguments, check=True):
        if not VELMC:
            pytest.skip("VELMC is not set")
        run = subprocess.run([VELMC, *arguments], cwd=self.path, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=300)
        if check:
            assert run.returncode == 0, run.stderr.decode(errors="replace")
        return run


@pytest.fixture
def study(tmp_path):
    return StudyFolder(tmp_path)
