#!/usr/bin/python3
"""Extracts every attachment of every .eml message of a folder into a target folder, decoded,
one subfolder per message; names that would leave the folder are reduced to their last part.

    PYTHONPATH=build/python /usr/bin/python3 examples/extract_attachments.py samples out/
"""

import argparse
import os
import sys

import orvela


def safe_name(name, used):
    base = os.path.basename(name.replace("\\", "/")).strip() or "part"
    if base in (".", ".."):
        base = "part"
    candidate, n = base, 1
    while candidate in used:
        stem, ext = os.path.splitext(base)
        candidate = "%s (%d)%s" % (stem, n, ext)
        n += 1
    used.add(candidate)
    return candidate


def extract(path, target):
    with orvela.Dispatch("Orvela.Message") as message:
        if not message.Open(path):
            print("%s: cannot open (error %d)" % (path, message.LastError), file=sys.stderr)
            return 0
        written = 0
        folder = os.path.join(target, os.path.splitext(os.path.basename(path))[0])
        used = set()
        for part in message.GetAttachments() or []:
            if not part.Filename:
                continue
            os.makedirs(folder, exist_ok=True)
            out = os.path.join(folder, safe_name(part.Filename, used))
            if part.Extract(out, True):
                written += 1
            else:
                print("%s: part %d (%s) could not be extracted" % (path, part.Number,
                                                                   part.Filename), file=sys.stderr)
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("target")
    args = parser.parse_args()
    total = 0
    for name in sorted(os.listdir(args.folder)):
        if name.lower().endswith(".eml"):
            total += extract(os.path.join(args.folder, name), args.target)
    print("%d attachments written to %s" % (total, args.target))


if __name__ == "__main__":
    main()
