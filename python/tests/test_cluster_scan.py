"""The archive scan on a Dask LocalCluster: the same records as `orvela scan`, whole task files
whatever happens to a worker, reruns that do only what is missing, workers without the reader
refusing work, and the folded index answering as `orvela scan --index` does."""

import json
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

from conftest import BUILD, SOURCE

distributed = pytest.importorskip("distributed")

import orvela.scan as cluster_scan  # noqa: E402

ORVELA = str(BUILD / "bin" / "orvela")


def message(subject, sender="Alice <alice@example.com>", body="Hello.\n", extra=""):
    return (
        f"From: {sender}\nTo: Bob <bob@example.com>\nSubject: {subject}\n"
        f"Date: Tue, 3 Mar 2026 10:00:00 +0100\nMessage-ID: <{abs(hash(subject))}@example.com>\n"
        f"{extra}\n{body}"
    ).encode()


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """A tree with nested folders, a Maildir, an mbox with a tricky From line, a file that is no
    message, a symbolic link and a name that is not UTF-8."""
    root = tmp_path_factory.mktemp("archive")
    tree = root / "tree" / "2025"
    tree.mkdir(parents=True)
    for i in range(12):
        (tree / f"m{i:02d}.eml").write_bytes(message(f"tree message {i}"))
    (root / "tree" / "notes.txt").write_bytes(b"\x00\x01 not a message")
    (root / "tree" / "caf\xe9.eml".encode("latin-1").decode("utf-8", "surrogateescape")).write_bytes(
        message("invoice in a Latin-1 name")
    )
    os.symlink(tree / "m00.eml", root / "tree" / "link.eml")
    hidden = root / "tree" / ".hidden"
    hidden.mkdir()
    (hidden / "skipped.eml").write_bytes(message("never read"))
    maildir = root / "Maildir"
    for sub in ("cur", "new", "tmp"):
        (maildir / sub).mkdir(parents=True)
    for i in range(7):
        (maildir / "cur" / f"17000000{i}.host:2,S").write_bytes(message(f"maildir {i}"))
    (maildir / "new" / "1700000099.host").write_bytes(message("unseen invoice", sender="Carol <carol@example.com>"))
    (maildir / "tmp" / "partial").write_bytes(message("in delivery"))
    mbox = root / "box.mbox"
    mbox.write_bytes(
        b"From alice@example.com Tue Mar  3 10:00:00 2026\n" + message("first in mbox", body="From the start\n>From quoted\n")
        + b"\nFrom bob@example.com Tue Mar  3 11:00:00 2026\n" + message("second in mbox")
        + b"\nFrom carol@example.com Tue Mar  3 12:00:00 2026\n" + message("third invoice")
    )
    return root


def sources(archive):
    return [str(archive / "tree"), str(archive / "Maildir"), str(archive / "box.mbox")]


def orvela_scan(args):
    return subprocess.run([ORVELA, "scan", "--quiet", *args], capture_output=True)


def single_machine_records(archive):
    result = orvela_scan([*sources(archive), "--jsonl", "-"])
    assert result.returncode in (0, 1), result.stderr
    return sorted(result.stdout.decode().splitlines())


def task_records(out):
    lines = []
    for name in sorted(os.listdir(out)):
        if name.endswith(".jsonl"):
            with open(os.path.join(out, name), encoding="utf-8") as file:
                lines += file.read().splitlines()
    return lines


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        yield client


def test_a_cluster_of_two_gives_the_records_of_orvela_scan(archive, client, tmp_path):
    out = tmp_path / "out"
    totals = cluster_scan.scan(client, sources(archive), str(out), task_files=4)
    records = task_records(out)
    assert sorted(records) == single_machine_records(archive)
    assert len(records) == len(set(records)), "no record twice"
    assert totals.failures == []
    assert totals.tasks > 3 and totals.tasks_done == totals.tasks
    assert totals.links_skipped == 1
    # Only task files end in .jsonl; each has its key beside it.
    names = os.listdir(out)
    assert all(n.startswith("part-") for n in names)
    assert sum(n.endswith(".jsonl") for n in names) == totals.tasks
    # A name that is not UTF-8 comes back as the same bytes.
    paths = {os.fsencode(json.loads(r)["source"]["path"]) for r in records}
    assert any(p.endswith(b"/caf\xe9.eml") for p in paths)


def test_a_rerun_does_only_the_missing_tasks(archive, client, tmp_path):
    out = tmp_path / "out"
    first = cluster_scan.scan(client, sources(archive), str(out), task_files=4)
    expected = sorted(task_records(out))
    # A partial run: two task files never written, one cut short before its rename.
    parts = sorted(n for n in os.listdir(out) if n.endswith(".jsonl"))
    os.unlink(out / parts[0])
    os.unlink(out / parts[-1])
    (out / f".{parts[1]}.999.tmp").write_text("{\"cut\": ")
    again = cluster_scan.scan(client, sources(archive), str(out), task_files=4)
    assert again.tasks == first.tasks
    assert again.tasks_done == 2
    assert again.tasks_found == first.tasks - 2
    assert sorted(task_records(out)) == expected
    assert not [n for n in os.listdir(out) if n.endswith(".tmp")]


def test_a_changed_file_makes_its_task_again(archive, client, tmp_path):
    out = tmp_path / "out"
    cluster_scan.scan(client, [str(archive / "box.mbox"), str(archive / "tree")], str(out), task_files=4)
    target = archive / "tree" / "2025" / "m05.eml"
    saved = target.read_bytes()
    try:
        target.write_bytes(message("tree message 5, edited"))
        again = cluster_scan.scan(client, [str(archive / "box.mbox"), str(archive / "tree")], str(out), task_files=4)
        assert again.tasks_done == 1
        assert any("edited" in r for r in task_records(out))
    finally:
        target.write_bytes(saved)


def test_a_worker_killed_mid_run_loses_and_duplicates_nothing(archive, tmp_path):
    out = tmp_path / "out"
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        pids = list(client.run(os.getpid).values())
        killed = threading.Event()

        def kill_when_started():
            # The first task file shows that the run is under way.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if out.exists() and any(n.endswith(".jsonl") for n in os.listdir(out)):
                    break
                time.sleep(0.005)
            os.kill(pids[0], signal.SIGKILL)
            killed.set()

        killer = threading.Thread(target=kill_when_started)
        killer.start()
        totals = cluster_scan.scan(client, sources(archive) * 3, str(out), task_files=1)
        killer.join()
    assert killed.is_set()
    records = task_records(out)
    assert totals.failures == []
    # Each source named three times: every record three times, from three different tasks.
    expected = single_machine_records(archive)
    assert sorted(records) == sorted(expected * 3)
    assert len(os.listdir(out)) == 2 * totals.tasks


def test_a_worker_without_the_reader_refuses_work(archive, tmp_path):
    env = dict(os.environ, PLATFORM_REGISTRY=str(tmp_path / "empty.db"))
    result = subprocess.run(
        [sys.executable, "-m", "orvela.scan", str(archive / "box.mbox"), "--out",
         str(tmp_path / "out"), "--workers", "1", "--quiet"],
        env=env, capture_output=True, timeout=120,
    )
    err = result.stderr.decode()
    assert result.returncode == 2, err
    assert "cannot create Orvela.Message" in err
    assert "regsvr" in err and "PLATFORM_REGISTRY" in err
    assert "no worker can take work" in err


def test_the_folded_index_answers_as_orvela_scan_index(archive, tmp_path):
    out = tmp_path / "out"
    folded = tmp_path / "folded.db"
    result = subprocess.run(
        [sys.executable, "-m", "orvela.scan", *sources(archive), "--out", str(out),
         "--workers", "2", "--body", "--index", str(folded), "--quiet"],
        capture_output=True, timeout=300,
    )
    assert result.returncode in (0, 1), result.stderr.decode()
    direct = tmp_path / "direct.db"
    scanned = orvela_scan([*sources(archive), "--index", str(direct)])
    assert scanned.returncode in (0, 1), scanned.stderr
    for query in ["invoice", "from:carol", "subject:mbox", "to:bob", "date:2026-03-01..2026-03-31"]:
        answers = []
        for db in (direct, folded):
            found = subprocess.run([ORVELA, "search", "--json", str(db), query], capture_output=True)
            assert found.returncode == 0, found.stderr
            answers.append(sorted(found.stdout.decode().splitlines()))
        assert answers[0] == answers[1], query
        assert answers[0], query
