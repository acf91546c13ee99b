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
    # Names decoded from their encoded words, dates aware with the sender's offset.
    by_name = {os.path.basename(r["file"]): r for r in records}
    cases = [
        ("01-trip-plans.eml", "Marta Keller", "2026-03-03T18:42:10+01:00"),
        ("04-uuencoded.eml", "Old Timer", "2026-03-06T21:30:00+00:00"),
        ("05-utf8-subject.eml", "\u00c9lo\u00efse Dupont", "2026-03-07T10:05:00+01:00"),
        ("06-latin1-subject.eml", "J\u00f6rg M\u00fcller", "2026-03-08T16:20:00+01:00"),
    ]
    for name, sender_name, date in cases:
        assert (by_name[name]["sender_name"], by_name[name]["date"]) == (sender_name, date), name
    assert "7/7 messages" in out.stderr


def test_every_attachment_of_a_folder_is_extracted(tmp_path):
    out = run("extract_attachments.py", SAMPLES, tmp_path)
    assert out.stdout.strip() == "4 attachments written to %s" % tmp_path
    written = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file())
    assert written == ["01-trip-plans/meeting.ics", "01-trip-plans/packing-list.txt",
                       "01-trip-plans/stages.csv", "04-uuencoded/route.txt"]
    assert (tmp_path / "01-trip-plans" / "packing-list.txt").stat().st_size > 0


def test_a_counter_rolls_and_reads_back():
    out = run("roll_counter.py", "2026", "--cells", "6")
    assert out.stdout.strip() == "Counter1 shows 002026"


def test_a_level_meter_records_a_wave_file(tmp_path):
    wave = tmp_path / "tone.wav"
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"), PLATFORM_SOUND="simulated",
               PLATFORM_SOUND_SIGNAL="tone:440")
    out = subprocess.run([sys.executable, str(EXAMPLES / "record_level_meter.py"), str(wave),
                          "--seconds", "1"], env=env, capture_output=True, text=True,
                         timeout=120, check=True)
    assert out.stdout.startswith("recorded %s: 1.0 s" % wave), out.stdout
    data = wave.read_bytes()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    assert len(data) > 44 and max(data[44:]) > 0x80  # a tone, not silence
