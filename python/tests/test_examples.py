"""The example scripts, run as a user would, on our own samples."""

import json
import os
import subprocess
import sys

from conftest import BUILD, SAMPLES, SOURCE

EXAMPLES = SOURCE / "examples"


def run(script, *args):
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    return subprocess.run([sys.executable, str(EXAMPLES / script), *map(str, args)], env=env,
                          capture_output=True, text=True, timeout=120, check=True)


def test_a_folder_of_messages_becomes_json_lines():
    out = run("messages_to_jsonl.py", SAMPLES, "-j", "2")
    records = [json.loads(line) for line in out.stdout.splitlines()]
    names = sorted(os.path.basename(r["file"]) for r in records)
    assert names == sorted(p.name for p in SAMPLES.glob("*.eml"))
    trip = next(r for r in records if r["file"].endswith("01-trip-plans.eml"))
    assert trip["subject"] == "Trip plans for March, with the packing list"
    assert trip["attachments"] == ["packing-list.txt", "stages.csv", "meeting.ics"]
    assert "7/7 messages" in out.stderr


def test_every_attachment_of_a_folder_is_extracted(tmp_path):
    out = run("extract_attachments.py", SAMPLES, tmp_path)
    assert out.stdout.strip() == "4 attachments written to %s" % tmp_path
    written = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file())
    assert written == ["01-trip-plans/meeting.ics", "01-trip-plans/packing-list.txt",
                       "01-trip-plans/stages.csv", "04-uuencoded/route.txt"]
    assert (tmp_path / "01-trip-plans" / "packing-list.txt").stat().st_size > 0
