#!/usr/bin/python3
"""The Python side of the reader benchmark: the standard library's email package.

    python_bench.py large MESSAGE OUTDIR   parse, list the parts, write every attachment decoded
    python_bench.py small LISTFILE         per message: parse, subject, plain body, attachment names

Messages are parsed with email.message_from_binary_file and the compat32 policy (the package's
default, and its fastest); contents come from get_payload(decode=True). The subject is decoded with
email.header.decode_header, as compat32 leaves encoded words alone.
"""

import email
import email.header
import email.policy
import os
import sys

POLICY = email.policy.compat32


def parse(path):
    with open(path, "rb") as f:
        return email.message_from_binary_file(f, policy=POLICY)


def run_large(path, outdir):
    msg = parse(path)
    parts = written = total = 0
    for part in msg.walk():
        parts += 1
        if part.is_multipart() or part.get_content_disposition() != "attachment":
            continue
        data = part.get_payload(decode=True)
        with open(os.path.join(outdir, part.get_filename() or "unnamed"), "wb") as f:
            f.write(data)
        written += 1
        total += len(data)
    print(f"python large: parts={parts} attachments={written} bytes={total} failed=0")
    return 0


def decoded_subject(msg):
    raw = msg.get("Subject")
    if raw is None:
        return ""
    out = []
    for text, charset in email.header.decode_header(str(raw)):
        out.append(text.decode(charset or "latin-1", "replace") if isinstance(text, bytes) else text)
    return "".join(out)


def run_small(list_path):
    messages = subject_bytes = body_bytes = attachments = name_bytes = 0
    with open(list_path) as lst:
        for line in lst:
            path = line.strip()
            if not path:
                continue
            msg = parse(path)
            messages += 1
            subject_bytes += len(decoded_subject(msg).encode())
            body = None
            for part in msg.walk():
                if part.is_multipart():
                    continue
                if part.get_content_disposition() == "attachment":
                    attachments += 1
                    name_bytes += len(part.get_filename() or "")
                elif body is None and part.get_content_type() == "text/plain":
                    body = part.get_payload(decode=True) or b""
            body_bytes += len(body or b"")
    print(f"python small: messages={messages} failed=0 subject_bytes={subject_bytes} "
          f"body_bytes={body_bytes} attachments={attachments} name_bytes={name_bytes}")
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "large":
        return run_large(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 3 and sys.argv[1] == "small":
        return run_small(sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
