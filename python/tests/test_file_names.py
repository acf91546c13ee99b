"""File names that are not UTF-8 reach their file by str (as os.fsdecode gives it), by bytes and by
path object, where a member's type information asks for a string."""

import os
import pathlib
import shutil

import pytest

import orvela as package
from conftest import SAMPLES

# The same table of names as every component's test: the file system's bytes.
NAMES = [
    b"plain name",
    "caf\u00e9 \u00fc".encode(),
    b"caf\xe9",              # Latin-1, not UTF-8
    b"x\x80y",               # a lone continuation byte
    b"end\xe2\x82",          # ends in a truncated sequence
    b"two\nlines",
]


@pytest.fixture
def messages(tmp):
    paths = []
    for name in NAMES:
        path = os.path.join(os.fsencode(tmp), name + b".eml")
        shutil.copyfile(SAMPLES / "01-trip-plans.eml", path)
        paths.append(path)
    return paths


@pytest.mark.parametrize("form", ["str", "bytes", "path"])
def test_every_name_opens_by_str_bytes_and_path_object(messages, form):
    for path in messages:
        name = {"str": os.fsdecode, "bytes": bytes, "path": lambda p: pathlib.Path(os.fsdecode(p))}
        m = package.Dispatch("Orvela.Message")
        assert m.Open(name[form](path)) is True, (path, m.LastError)
        assert m.GetHeader("Subject")
        m.Close()


def test_the_names_os_listdir_gives_open_as_they_are(messages, tmp):
    names = sorted(os.listdir(tmp))
    assert len(names) == len(NAMES)
    for name in names:
        m = package.Dispatch("Orvela.Message")
        assert m.Open(os.path.join(str(tmp), name)) is True, name
        m.Close()


def test_an_extracted_part_goes_to_a_name_given_as_bytes(tmp):
    m = package.Dispatch("Orvela.Message")
    assert m.Open(str(SAMPLES / "01-trip-plans.eml")) is True
    part = m.GetAttachments()[0]
    target = os.path.join(os.fsencode(tmp), b"caf\xe9.txt")
    assert part.Extract(target, True) is True
    assert os.path.exists(target)
    m.Close()


@pytest.mark.parametrize("name", [b"a\0b.eml", pathlib.Path("a\0b.eml")])
def test_a_name_with_a_nul_raises_value_error_naming_the_argument(name):
    m = package.Dispatch("Orvela.Message")
    with pytest.raises(ValueError, match="EmailFile"):
        m.Open(name)
