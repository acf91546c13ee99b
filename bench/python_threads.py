#!/usr/bin/python3
"""Two threads against one through the Python package: the same messages opened, their
attachments extracted and their subjects read, once on one thread and once split over two.
The calls release the interpreter's lock, so on two cores the two threads overlap.

    PYTHONPATH=build/python PLATFORM_REGISTRY=/tmp/r.db /usr/bin/python3 bench/python_threads.py \
        build/lib/liborvela.so [--messages 40] [--megabytes 2]

The server library is registered into the given registry (PLATFORM_REGISTRY) first.
"""

import argparse
import base64
import os
import random
import subprocess
import tempfile
import threading
import time

import orvela


def make_messages(folder, count, megabytes):
    rng = random.Random(7)
    payload = base64.encodebytes(rng.randbytes(megabytes << 20)).decode()
    paths = []
    for i in range(count):
        path = os.path.join(folder, "m%03d.eml" % i)
        with open(path, "w") as f:
            f.write("From: Bench <bench@example.org>\nSubject: =?UTF-8?B?%s?=\n"
                    "Date: Tue, 03 Mar 2026 18:42:10 +0100\nMIME-Version: 1.0\n"
                    "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                    "Content-Type: text/plain\n\nbody %d\n--b\n"
                    "Content-Type: application/octet-stream\n"
                    "Content-Transfer-Encoding: base64\n"
                    "Content-Disposition: attachment; filename=data.bin\n\n%s--b--\n"
                    % (base64.b64encode(("message %d" % i).encode()).decode(), i, payload))
        paths.append(path)
    return paths


def work(paths, out_folder):
    subjects = []
    for path in paths:
        with orvela.Dispatch("Orvela.Message") as m:
            m.Open(path)
            subjects.append(m.GetHeader("Subject"))
            for part in m.GetAttachments() or []:
                if part.Filename:
                    part.Extract(os.path.join(out_folder, os.path.basename(path) + ".bin"), True)
    return subjects


def timed(paths, out_folder, threads):
    chunks = [paths[i::threads] for i in range(threads)]
    runners = [threading.Thread(target=work, args=(chunk, out_folder)) for chunk in chunks]
    wall, cpu = time.monotonic(), time.process_time()
    for t in runners:
        t.start()
    for t in runners:
        t.join()
    return time.monotonic() - wall, time.process_time() - cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("server")
    parser.add_argument("--messages", type=int, default=40)
    parser.add_argument("--megabytes", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    regsvr = os.path.join(os.path.dirname(os.path.abspath(args.server)), "..", "bin", "regsvr")
    subprocess.run([regsvr, args.server], check=True, stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory(prefix="python-threads-") as folder:
        paths = make_messages(folder, args.messages, args.megabytes)
        work(paths[:2], folder)  # loads the server once
        for threads in (1, 2):
            runs = sorted(timed(paths, folder, threads) for _ in range(args.rounds))
            wall, cpu = runs[len(runs) // 2]
            print("%d thread(s): median %.3f s wall, %.3f s cpu, %d messages of %d MiB"
                  % (threads, wall, cpu, args.messages, args.megabytes))


if __name__ == "__main__":
    main()
