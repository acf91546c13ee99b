"""Scan a mail archive on a Dask cluster into JSON-lines task files.

    python3 -m orvela.scan SOURCE... --out FOLDER [--scheduler ADDRESS | --workers N]
                           [--body] [--index FILE.db] [--quiet]

The sources are split into tasks of about a thousand messages or a few hundred MB each. Folders are
listed by the workers, one folder per listing task, so no process walks the whole archive. Each
task runs the same native scan as `orvela scan` (with the interpreter's lock released) and writes
the records of its files to `part-NNNNN.jsonl` in the output folder: written beside under a hidden
temporary name and renamed when complete, so a task's file is there whole or not at all. Beside it
`part-NNNNN.key` says which files it was made from: a rerun finds the tasks that are done, with the
same files, and does only the rest. Every worker must see the archive under the same paths as the
client; records carry those paths.

Without `--scheduler`, the scan runs on a `LocalCluster` of `--workers` processes on this machine.
A worker checks at start that it can create `Orvela.Message` and refuses work otherwise.

Exit status: 0 when every message was read, 1 when some could not be (their records say why) or a
task failed as a whole (reported at the end with its sources), 2 for a wrong command line or when
no worker can take work.
"""

from __future__ import annotations

import argparse
import collections
import dataclasses
import hashlib
import os
import stat
import sys
import time
from typing import Iterable, Iterator, Sequence

__all__ = ["scan", "main", "check_reader", "ReaderCheck", "WorkerRefused", "Totals", "Failure"]

# A task holds at most this many files, or files whose sizes add up to about this many bytes.
TASK_FILES = 1000
TASK_BYTES = 256 << 20
# Folder listings in flight at once. Their results are taken in the order they were asked for,
# so the tasks and their numbers come out the same on every run over the same archive.
LISTINGS_IN_FLIGHT = 16
# How often the scheduler redoes a task that failed (a worker that died mid-task does not count:
# its tasks are given to another worker).
TASK_RETRIES = 2

PART_PREFIX = "part-"
PART_SUFFIX = ".jsonl"
KEY_SUFFIX = ".key"

_ADVICE = (
    "this worker cannot create Orvela.Message ({reason}); register the reader for the user the "
    "worker runs as (`regsvr liborvela.so`), or install the Debian package, which registers it "
    "for every user, or point PLATFORM_REGISTRY at a registry that has it; then start the worker "
    "again"
)


class WorkerRefused(RuntimeError):
    """A worker that cannot create the reader's objects refuses to take work."""


def check_reader() -> None:
    """Raises WorkerRefused, with a message that says how to fix it, unless `Orvela.Message` can
    be created through this process's class registry."""
    try:
        from . import Dispatch

        Dispatch("Orvela.Message").Close()
    except Exception as error:  # orvela.Error, or a registry that cannot be read at all
        raise WorkerRefused(_ADVICE.format(reason=error)) from None


_reader_checked = False


def _ensure_reader() -> None:
    global _reader_checked
    if not _reader_checked:
        check_reader()
        _reader_checked = True


# --- tasks -----------------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class FileEntry:
    """A file of the archive: its path (bytes), size, modification time and kind ("file" for a
    message file or an mbox, "maildir" for a Maildir message)."""

    path: bytes
    size: int
    mtime_ns: int
    kind: str = "file"


@dataclasses.dataclass(frozen=True)
class Task:
    number: int
    files: tuple  # of FileEntry
    body: bool = False  # records carry the plain body

    @property
    def name(self) -> str:
        return f"{PART_PREFIX}{self.number:05d}{PART_SUFFIX}"

    def key(self) -> str:
        """What the task's file is made from: its files with their kinds, sizes and times. A task
        file whose key differs (the archive changed) is made again."""
        digest = hashlib.sha256(b"body\n" if self.body else b"\n")
        for entry in self.files:
            digest.update(entry.path)
            digest.update(b"\0%s\0%d\0%d\n" % (entry.kind.encode(), entry.size, entry.mtime_ns))
        return digest.hexdigest()


def _key_path(out: str, task: Task) -> str:
    return os.path.join(out, task.name[: -len(PART_SUFFIX)] + KEY_SUFFIX)


def list_folder(folder: bytes, kind: str):
    """One folder as `orvela scan` walks it (runs on a worker): (files, folders, links skipped,
    others skipped), files as FileEntry in byte order of their names, folders as (path, kind).
    An entry that cannot be looked at is a file whose scan gives the reason."""
    from . import _archive

    files, folders, links, others, unreadable = _archive.list_folder(folder, kind)
    entries = [FileEntry(path, size, mtime, file_kind) for path, size, mtime, file_kind in files]
    entries += [FileEntry(path, 0, 0, kind) for path, _reason in unreadable]
    entries.sort(key=lambda entry: entry.path)
    return entries, folders, links, others


def run_task(task: Task, out: str) -> dict:
    """Scans a task's files into its task file (runs on a worker). Only paths and a summary cross
    between processes."""
    from . import _archive

    _ensure_reader()
    final = os.path.join(out, task.name)
    temporary = os.path.join(out, f".{task.name}.{os.getpid()}.tmp")
    try:
        summary = _archive.scan_files(
            [(entry.path, entry.kind) for entry in task.files], os.fsencode(temporary), task.body, 1
        )
        _write_whole(_key_path(out, task), task.key().encode())
        os.replace(temporary, final)
    finally:
        _unlink(temporary)
    summary["task"] = task.number
    return summary


def _write_whole(path: str, data: bytes) -> None:
    folder, name = os.path.split(path)
    temporary = os.path.join(folder, f".{name}.{os.getpid()}.tmp")
    with open(temporary, "wb") as file:
        file.write(data)
    os.replace(temporary, path)


def task_done(out: str, task: Task) -> bool:
    """True when the task's file is there and was made from the same files."""
    try:
        with open(_key_path(out, task), "rb") as file:
            key = file.read().decode()
    except OSError:
        return False
    return key == task.key() and os.path.isfile(os.path.join(out, task.name))


class _Batcher:
    """Cuts a stream of files into tasks of at most `files` files or about `size` bytes, numbered
    in the order they are cut."""

    def __init__(self, files: int, size: int, body: bool) -> None:
        self._body = body
        self._limit_files = files
        self._limit_bytes = size
        self._files: list = []
        self._bytes = 0
        self._next = 0

    def add(self, entry: FileEntry) -> Iterator[Task]:
        if self._files and self._bytes + entry.size > self._limit_bytes:
            yield self._cut()
        self._files.append(entry)
        self._bytes += entry.size
        if len(self._files) >= self._limit_files:
            yield self._cut()

    def flush(self) -> Iterator[Task]:
        if self._files:
            yield self._cut()

    def _cut(self) -> Task:
        task = Task(self._next, tuple(self._files), self._body)
        self._next += 1
        self._files = []
        self._bytes = 0
        return task


# --- the client ------------------------------------------------------------------------------


@dataclasses.dataclass
class Failure:
    """A task (or a folder's listing) that failed as a whole."""

    sources: Sequence[bytes]
    reason: str


@dataclasses.dataclass
class Totals:
    tasks: int = 0  # every task of the run
    tasks_done: int = 0  # done by this run
    tasks_found: int = 0  # done by an earlier run, found complete
    messages: int = 0
    errors: int = 0
    bytes: int = 0
    links_skipped: int = 0
    others_skipped: int = 0
    failures: list = dataclasses.field(default_factory=list)
    seconds: float = 0.0  # from the first task submitted to the last result


class _Progress:
    """One line on a terminal, rewritten a few times a second; nothing when standard error is not
    a terminal."""

    def __init__(self, quiet: bool) -> None:
        self._on = not quiet and sys.stderr.isatty()
        self._start = time.monotonic()
        self._last = 0.0

    def show(self, totals: Totals, final: bool = False) -> None:
        if not self._on:
            return
        now = time.monotonic()
        if not final and now - self._last < 0.25:
            return
        self._last = now
        rate = totals.messages / max(now - self._start, 1e-9)
        line = (
            f"tasks {totals.tasks_done + totals.tasks_found}/{totals.tasks}  "
            f"messages {totals.messages}  {rate:,.0f}/s  failures {len(totals.failures)}"
        )
        sys.stderr.write("\r\x1b[K" + line + ("\n" if final else ""))
        sys.stderr.flush()


def _source_path(source) -> bytes:
    path = os.fsencode(source)
    while len(path) > 1 and path.endswith(b"/"):
        path = path[:-1]
    return path


def scan(
    client,
    sources: Iterable,
    out: str,
    body: bool = False,
    quiet: bool = True,
    task_files: int = TASK_FILES,
    task_bytes: int = TASK_BYTES,
) -> Totals:
    """Scans the sources on the cluster behind `client` into task files in `out` and returns the
    totals. Task files of an earlier run over the same files are kept; any others are removed."""
    from distributed import as_completed

    os.makedirs(out, exist_ok=True)
    totals = Totals()
    progress = _Progress(quiet)
    batcher = _Batcher(task_files, task_bytes, body)
    running = as_completed(with_results=True, raise_errors=False)
    task_of: dict = {}
    numbers: set = set()
    started = None

    def submit(tasks: Iterable[Task]) -> None:
        nonlocal started
        for task in tasks:
            numbers.add(task.number)
            totals.tasks += 1
            if task_done(out, task):
                totals.tasks_found += 1
                continue
            if started is None:
                started = time.monotonic()
            future = client.submit(run_task, task, out, retries=TASK_RETRIES, pure=False)
            task_of[future.key] = task
            running.add(future)

    # Files named as sources go straight into tasks; folders are listed by the workers.
    pending: collections.deque = collections.deque()
    for source in sources:
        path = _source_path(source)
        try:
            info = os.stat(path)
        except OSError:
            info = None  # its scan gives the reason
        if info is not None and stat.S_ISDIR(info.st_mode):
            pending.append((path, "file"))
        else:
            size = info.st_size if info else 0
            mtime = info.st_mtime_ns if info else 0
            submit(batcher.add(FileEntry(path, size, mtime)))

    listings: collections.deque = collections.deque()

    def ask_listings() -> None:
        while pending and len(listings) < LISTINGS_IN_FLIGHT:
            folder, kind = pending.popleft()
            future = client.submit(list_folder, folder, kind, retries=TASK_RETRIES, pure=False)
            listings.append((folder, future))

    ask_listings()
    if not listings:
        submit(batcher.flush())
    while listings or running.count():
        if listings and listings[0][1].done():
            folder, future = listings.popleft()
            try:
                files, folders, links, others = future.result()
            except Exception as error:  # an unreadable folder fails as a whole
                totals.failures.append(Failure([folder], _reason(error)))
            else:
                totals.links_skipped += links
                totals.others_skipped += others
                for entry in files:
                    submit(batcher.add(entry))
                # Depth first: a folder's subfolders are listed before the folders after it.
                pending.extendleft(reversed(folders))
            ask_listings()
            if not listings:
                submit(batcher.flush())
            continue
        _collect(running, task_of, totals)
        progress.show(totals)
    if started is not None:
        totals.seconds = time.monotonic() - started
    progress.show(totals, final=True)
    _remove_stale(out, numbers)
    return totals


def _collect(running, task_of: dict, totals: Totals) -> None:
    batch = running.next_batch(block=False)
    if not batch:
        time.sleep(0.01)
        return
    for future, result in batch:
        task = task_of.pop(future.key)
        if future.status == "error" or isinstance(result, BaseException):
            error = result if isinstance(result, BaseException) else future.exception()
            totals.failures.append(Failure([entry.path for entry in task.files], _reason(error)))
            continue
        totals.tasks_done += 1
        totals.messages += result["messages"]
        totals.errors += result["errors"]
        totals.bytes += result["bytes"]


def _reason(error: BaseException) -> str:
    return str(error) or type(error).__name__


def _remove_stale(out: str, numbers: set) -> None:
    """Removes the task files of an earlier run that this run has no task for, and temporary files
    of tasks that were cut short, so that the folder holds exactly this run's records."""
    for name in os.listdir(out):
        if name.startswith(".") and name.endswith(".tmp"):
            _unlink(os.path.join(out, name))
            continue
        for suffix in (PART_SUFFIX, KEY_SUFFIX):
            if name.startswith(PART_PREFIX) and name.endswith(suffix):
                digits = name[len(PART_PREFIX) : -len(suffix)]
                if digits.isdigit() and int(digits) not in numbers:
                    _unlink(os.path.join(out, name))


def _unlink(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


# --- the workers' check ----------------------------------------------------------------------


class ReaderCheck:
    """A worker plugin: a worker that cannot create `Orvela.Message` leaves the cluster with the
    reason instead of taking work."""

    name = "orvela-reader-check"

    def setup(self, worker) -> None:
        try:
            check_reader()
        except WorkerRefused:
            worker.loop.add_callback(worker.close, nanny=True)
            raise


def dask_setup(worker) -> None:
    """Run by `dask worker ... --preload orvela.scan`: a worker that cannot create the reader's
    objects does not start, and says why."""
    check_reader()


def _check_here() -> None:
    check_reader()


def register_check(client) -> tuple:
    """Checks every worker now and every worker that joins later: (the reasons of the workers
    that refused, how many workers were asked). A worker that refuses leaves the cluster."""
    results = client.run(_check_here, on_error="return")
    refused = {address: result for address, result in results.items()
               if isinstance(result, BaseException)}
    if refused:
        client.retire_workers(workers=list(refused), close_workers=True)
    try:
        client.register_worker_plugin(ReaderCheck())
    except WorkerRefused:
        pass  # a worker that joined meanwhile and refused: it leaves by itself
    return [f"{address}: {reason}" for address, reason in refused.items()], len(results)


# --- the command line ------------------------------------------------------------------------


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m orvela.scan",
        description="Scans mail archives on a Dask cluster into JSON-lines task files "
        "(part-NNNNN.jsonl, the records of `orvela scan`).",
    )
    parser.add_argument(
        "sources", nargs="+", metavar="SOURCE",
        help="message files, folder trees, Maildirs and mbox files, under the same paths on "
        "every worker",
    )
    parser.add_argument("--out", required=True, metavar="FOLDER", help="where the task files go")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler")
    where.add_argument(
        "--workers", type=int, metavar="N",
        help="a LocalCluster of N worker processes on this machine (default: one per core)",
    )
    parser.add_argument("--body", action="store_true", help="records carry the plain body")
    parser.add_argument(
        "--index", metavar="FILE.db",
        help="then fold the task files into a searchable index (records then carry bodies)",
    )
    parser.add_argument("--quiet", action="store_true", help="no progress line")
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    args = _parser().parse_args(argv)
    if args.workers is not None and args.workers < 1:
        print("orvela.scan: --workers takes a number of 1 or more", file=sys.stderr)
        return 2
    from distributed import Client, LocalCluster

    cluster = None
    began = time.monotonic()
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(
            n_workers=args.workers or os.cpu_count() or 1, threads_per_worker=1,
            processes=True, dashboard_address=":0",
        )
        client = Client(cluster)
    try:
        if not args.quiet and client.dashboard_link:
            print(f"orvela.scan: dashboard at {client.dashboard_link}", file=sys.stderr)
        refused, asked = register_check(client)
        for reason in refused:
            print(f"orvela.scan: a worker refused work: {reason}", file=sys.stderr)
        if refused and len(refused) == asked:
            print("orvela.scan: no worker can take work", file=sys.stderr)
            return 2
        start_seconds = time.monotonic() - began
        # An index searches the bodies too: its records carry them.
        body = args.body or bool(args.index)
        totals = scan(client, args.sources, args.out, body=body, quiet=args.quiet)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for failure in totals.failures:
        shown = ", ".join(os.fsdecode(source) for source in failure.sources[:3])
        more = f" and {len(failure.sources) - 3} more" if len(failure.sources) > 3 else ""
        print(f"orvela.scan: a task failed ({shown}{more}): {failure.reason}", file=sys.stderr)
    if not args.quiet:
        print(
            f"orvela.scan: {totals.messages} messages, {totals.errors} unreadable, "
            f"{totals.tasks_done} tasks done, {totals.tasks_found} found done, "
            f"{len(totals.failures)} failed; cluster started in {start_seconds:.1f} s, "
            f"tasks ran {totals.seconds:.1f} s",
            file=sys.stderr,
        )
    if args.index:
        from . import _archive

        try:
            _archive.import_index([os.fsencode(args.out)], os.fsencode(args.index))
        except ValueError as error:
            print(f"orvela.scan: {error}", file=sys.stderr)
            return 2
    if totals.failures or totals.errors:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
