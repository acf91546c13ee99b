#!/usr/bin/python3
"""Reads every .eml message of a folder through Orvela and writes one JSON line per message:
file, subject, sender (address and decoded name), date (ISO 8601 with the sender's offset),
recipients and attachment names. Runs over several processes and reports its progress on stderr.

    PYTHONPATH=build/python /usr/bin/python3 examples/messages_to_jsonl.py samples > messages.jsonl
"""

import argparse
import datetime
import json
import multiprocessing
import os
import sys

import orvela


def sender_name(message):
    """The sender's display name, its encoded words decoded ("=?UTF-8?B?...?=" becomes text):
    the decoded "From" address list gives it; SenderName holds the header's raw text."""
    senders = message.GetRecipients("From", True) or []
    return senders[0].Name if senders else message.SenderName


def aware_date(message):
    """The date as written in the header, in the sender's zone, with that zone's offset."""
    date = message.Date
    if date is None:
        return None
    zone = datetime.timezone(datetime.timedelta(minutes=message.TimeZone))
    return date.replace(tzinfo=zone).isoformat()


def read_message(path):
    with orvela.Dispatch("Orvela.Message") as message:
        if not message.Open(path):
            return {"file": path, "error": message.LastError}
        try:
            return {
                "file": path,
                "subject": message.GetHeader("Subject"),
                "sender": message.Sender,
                "sender_name": sender_name(message),
                "date": aware_date(message),
                "to": [r.Mailbox for r in message.GetRecipients("To") or []],
                "attachments": [a.Filename for a in message.GetAttachments() or [] if a.Filename],
            }
        except orvela.Error as e:
            return {"file": path, "error": str(e)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    paths = sorted(os.path.join(args.folder, name) for name in os.listdir(args.folder)
                   if name.lower().endswith(".eml"))
    with multiprocessing.Pool(args.jobs) as pool:
        for done, record in enumerate(pool.imap(read_message, paths, chunksize=8), 1):
            print(json.dumps(record, ensure_ascii=False))
            print("\r%d/%d messages" % (done, len(paths)), end="", file=sys.stderr)
    print(file=sys.stderr)


if __name__ == "__main__":
    main()
