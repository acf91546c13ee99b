#!/usr/bin/python3
"""The Python side of the archive scan benchmark: the standard library's email package in a
process pool, computing the fields of `orvela scan --jsonl` for every message of a Maildir.

    scan_python.py JOBS MAILDIR OUT.jsonl

Files are listed from cur/ and new/ in byte order of their names and read in that order by a pool
of JOBS processes (imap, so the records come out in order). Per message: message id, decoded
subject, From/To/Cc/Reply-To as (name, address) pairs with decoded names, the date with its offset
and in UTC, whether a plain and an HTML body hold text, the attachments' names, content types and
decoded sizes. Parsing uses email.message_from_binary_file with the compat32 policy (the fastest).
Prints a summary line: messages, failed.
"""

import datetime
import email
import email.header
import email.policy
import email.utils
import json
import multiprocessing
import os
import sys

POLICY = email.policy.compat32


def decode(raw):
    if raw is None:
        return None
    out = []
    for text, charset in email.header.decode_header(str(raw)):
        out.append(text.decode(charset or "latin-1", "replace") if isinstance(text, bytes) else text)
    return "".join(out).replace("\r", "").replace("\n", "")


def addresses(msg, field):
    return [{"name": decode(name) or "", "address": addr}
            for name, addr in email.utils.getaddresses(msg.get_all(field, []))]


def record(path):
    try:
        with open(path, "rb") as f:
            msg = email.message_from_binary_file(f, policy=POLICY)
        out = {"source": {"path": path}, "size": os.path.getsize(path)}
        mid = msg.get("Message-ID")
        out["messageId"] = mid.strip().strip("<>") if mid else None
        out["subject"] = decode(msg.get("Subject"))
        for key, field in (("from", "From"), ("to", "To"), ("cc", "Cc"), ("replyTo", "Reply-To")):
            out[key] = addresses(msg, field)
        date = None
        try:
            date = email.utils.parsedate_to_datetime(msg.get("Date"))
        except (TypeError, ValueError):
            pass
        out["date"] = date.isoformat() if date else None
        out["dateUtc"] = (date.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
                          if date and date.tzinfo else None)
        has_text = has_html = False
        attachments = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            name = part.get_filename()
            if name:
                data = part.get_payload(decode=True) or b""
                attachments.append({"name": decode(name), "contentType": part.get_content_type(),
                                    "size": len(data)})
            elif part.get_content_type() == "text/plain" and not has_text:
                has_text = bool(part.get_payload(decode=True))
            elif part.get_content_type() == "text/html" and not has_html:
                has_html = bool(part.get_payload(decode=True))
        out["hasText"] = has_text
        out["hasHtml"] = has_html
        out["attachments"] = attachments
        return json.dumps(out, ensure_ascii=False) + "\n", True
    except Exception as e:  # a message that cannot be read is a record, as in the scan
        return json.dumps({"source": {"path": path}, "error": str(e)}) + "\n", False


def paths(maildir):
    for sub in ("cur", "new"):
        folder = os.path.join(maildir, sub)
        for name in sorted(os.listdir(folder)):
            yield os.path.join(folder, name)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    jobs, maildir, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    messages = failed = 0
    with multiprocessing.Pool(jobs) as pool, open(out, "w") as f:
        for line, ok in pool.imap(record, paths(maildir), chunksize=64):
            f.write(line)
            messages += ok
            failed += not ok
    print(f"python scan: messages={messages} failed={failed}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
