"""Every test runs against a class registry of its own, in a temporary folder, into which the
servers under test are registered with the project's own regsvr."""

import os
import pathlib
import subprocess
import sys
import tempfile

import pytest

BUILD = pathlib.Path(os.environ.get("BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))
SOURCE = pathlib.Path(os.environ.get("SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SAMPLES = SOURCE / "samples"

_registry_dir = tempfile.TemporaryDirectory(prefix="python-tests-")
os.environ["PLATFORM_REGISTRY"] = os.path.join(_registry_dir.name, "registry.db")
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
sys.path.insert(0, str(BUILD / "python"))

SERVERS = ["liborvela.so", "libpython-test-echo.so", "libhost-probe.so", "libdialix.so",
           "liblumometer.so", "libpictavo.so", "liboutside-imagebox.so", "liboutside-ftpclient.so",
           "liboutside-filedialog.so"]


def _register():
    for name in SERVERS:
        path = BUILD / "lib" / name
        if not path.exists():
            raise FileNotFoundError(f"{path} is not built")
        subprocess.run([str(BUILD / "bin" / "regsvr"), str(path)], check=True,
                       stdout=subprocess.DEVNULL)


_register()


@pytest.fixture
def tmp(tmp_path):
    return tmp_path
