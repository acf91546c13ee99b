#!/usr/bin/python3
"""Writes the benchmark messages: one large multipart message and a folder of small ones.

    gen_messages.py OUTDIR

OUTDIR/large.eml   about 280 MB: multipart/mixed holding a multipart/alternative plain/HTML body and
                   four attachments of 50,000,000 random bytes each, base64 in 76-character lines.
OUTDIR/small/      10,000 small messages of mixed layouts (plain, alternative, mixed with an
                   attachment, quoted-printable body, uuencoded attachment, encoded-word subjects).
OUTDIR/small.list  their full paths, one a line.

Everything is CR LF and comes from a fixed seed, so two runs write the same bytes. A file is written
only when it is missing (a stamp records the generator's version); delete OUTDIR to start again.
"""

import base64
import binascii
import os
import random
import sys

VERSION = "3"
SEED = 20261216
LARGE_ATTACHMENTS = 4
LARGE_ATTACHMENT_BYTES = 50_000_000
SMALL_COUNT = 10_000
CRLF = b"\r\n"

WORDS = (
    "invoice meeting quarterly report draft schedule budget review notes agenda release "
    "server backup holiday photos travel plan minutes contract offer summary update request"
).split()


def base64_lines(data: bytes) -> bytes:
    text = base64.b64encode(data)
    return CRLF.join(text[i : i + 76] for i in range(0, len(text), 76)) + CRLF


def qp_lines(text: bytes) -> bytes:
    # binascii writes LF line ends and soft breaks; the message wants CR LF throughout.
    encoded = binascii.b2a_qp(text.replace(b"\r\n", b"\n"))
    return encoded.replace(b"\n", CRLF) + CRLF


def uuencode_block(name: str, data: bytes) -> bytes:
    out = [f"begin 644 {name}".encode()]
    for i in range(0, len(data), 45):
        out.append(binascii.b2a_uu(data[i : i + 45], backtick=True).rstrip(b"\n"))
    out.append(b"`")
    out.append(b"end")
    return CRLF.join(out) + CRLF


def paragraph(rng: random.Random, lines: int) -> str:
    return "\n".join(
        " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 12))).capitalize() + "."
        for _ in range(lines)
    )


def headers(fields) -> bytes:
    return b"".join(f"{k}: {v}".encode("latin-1") + CRLF for k, v in fields) + CRLF


def common_headers(rng: random.Random, index: int, subject: str):
    day = 1 + index % 28
    return [
        ("Return-Path", f"<sender{index % 97}@example.org>"),
        ("Received", f"from mx{index % 5}.example.org by mail.example.net; "
                     f"{day:02d} Mar 2024 10:{index % 60:02d}:00 +0100"),
        ("From", f'"Sender {index % 97}" <sender{index % 97}@example.org>'),
        ("To", f"Recipient One <one@example.net>, two{index % 13}@example.net"),
        ("Subject", subject),
        ("Date", f"Mon, {day:02d} Mar 2024 10:{index % 60:02d}:{index % 59:02d} +0100"),
        ("Message-ID", f"<{rng.getrandbits(64):016x}.{index}@example.org>"),
        ("X-Mailer", "Bench Generator 1.0"),
        ("MIME-Version", "1.0"),
    ]


def subject_for(rng: random.Random, index: int) -> str:
    plain = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 7)))
    kind = index % 4
    if kind == 1:
        word = base64.b64encode(("Grüße " + plain).encode()).decode()
        return f"=?utf-8?B?{word}?="
    if kind == 2:
        q = ("Réunion " + plain).encode("latin-1")
        word = "".join(
            "_" if b == 32 else chr(b) if 48 <= b < 127 and b not in (61, 63, 95) else f"={b:02X}"
            for b in q
        )
        return f"=?iso-8859-1?Q?{word}?= {plain}"
    return plain.capitalize()


def body_bytes(rng: random.Random, lines: int) -> bytes:
    return paragraph(rng, lines).encode().replace(b"\n", CRLF) + CRLF


def small_message(rng: random.Random, index: int) -> bytes:
    subject = subject_for(rng, index)
    head = common_headers(rng, index, subject)
    layout = index % 6
    boundary = f"----=_Part_{index}_{rng.getrandbits(32):08x}"
    text = body_bytes(rng, rng.randint(3, 25))

    if layout == 0:  # single text part
        head += [("Content-Type", 'text/plain; charset="us-ascii"'),
                 ("Content-Transfer-Encoding", "7bit")]
        return headers(head) + text

    if layout == 1:  # quoted-printable single part with 8-bit text
        latin = ("Ça coûte déjà trop cher. ".encode("latin-1") + text) * 2
        head += [("Content-Type", 'text/plain; charset="iso-8859-1"'),
                 ("Content-Transfer-Encoding", "quoted-printable")]
        return headers(head) + qp_lines(latin)

    if layout == 4:  # plain text carrying a uuencoded file
        data = rng.randbytes(rng.randint(200, 3000))
        return headers(head) + text + CRLF + uuencode_block(f"file{index}.dat", data) + text

    html = b"<html><body><p>" + text.replace(CRLF, b"<br>" + CRLF) + b"</p></body></html>" + CRLF

    def alternative(b: str) -> bytes:
        return (
            f"--{b}".encode() + CRLF
            + headers([("Content-Type", 'text/plain; charset="us-ascii"'),
                       ("Content-Transfer-Encoding", "7bit")]) + text
            + f"--{b}".encode() + CRLF
            + headers([("Content-Type", 'text/html; charset="us-ascii"'),
                       ("Content-Transfer-Encoding", "quoted-printable")]) + qp_lines(html)
            + f"--{b}--".encode() + CRLF
        )

    if layout == 2:  # multipart/alternative
        head += [("Content-Type", f'multipart/alternative;\r\n\tboundary="{boundary}"')]
        return headers(head) + b"This is a multi-part message in MIME format." + CRLF + CRLF + \
            alternative(boundary)

    # multipart/mixed with one small attachment (3), or with an alternative body and two (5)
    head += [("Content-Type", f'multipart/mixed;\r\n\tboundary="{boundary}"')]
    out = headers(head) + b"This is a multi-part message in MIME format." + CRLF + CRLF
    if layout == 3:
        out += f"--{boundary}".encode() + CRLF + headers(
            [("Content-Type", 'text/plain; charset="us-ascii"'),
             ("Content-Transfer-Encoding", "7bit")]) + text
    else:
        inner = f"----=_Alt_{index}"
        out += f"--{boundary}".encode() + CRLF + headers(
            [("Content-Type", f'multipart/alternative; boundary="{inner}"')]) + alternative(inner)
    for n in range(1 if layout == 3 else 2):
        data = rng.randbytes(rng.randint(500, 6000))
        name = f"report-{index}-{n}.pdf" if n == 0 else f"=?utf-8?Q?r=C3=A9sum=C3=A9_{index}?=.txt"
        out += f"--{boundary}".encode() + CRLF + headers(
            [("Content-Type", "application/octet-stream"),
             ("Content-Transfer-Encoding", "base64"),
             ("Content-Disposition", f'attachment; filename="{name}"')]) + base64_lines(data)
    return out + f"--{boundary}--".encode() + CRLF


def write_large(path: str, rng: random.Random) -> None:
    outer = "----=_Outer_Large_0001"
    inner = "----=_Alt_Large_0001"
    text = body_bytes(rng, 400)
    html = b"<html><body>" + text.replace(CRLF, b"<br>" + CRLF) + b"</body></html>" + CRLF
    head = common_headers(rng, 0, "Large message with four attachments")
    head += [("Content-Type", f'multipart/mixed; boundary="{outer}"')]
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(headers(head))
        f.write(b"This is a multi-part message in MIME format." + CRLF + CRLF)
        f.write(f"--{outer}".encode() + CRLF)
        f.write(headers([("Content-Type", f'multipart/alternative; boundary="{inner}"')]))
        f.write(f"--{inner}".encode() + CRLF)
        f.write(headers([("Content-Type", 'text/plain; charset="us-ascii"'),
                         ("Content-Transfer-Encoding", "quoted-printable")]))
        f.write(qp_lines(text))
        f.write(f"--{inner}".encode() + CRLF)
        f.write(headers([("Content-Type", 'text/html; charset="us-ascii"'),
                         ("Content-Transfer-Encoding", "quoted-printable")]))
        f.write(qp_lines(html))
        f.write(f"--{inner}--".encode() + CRLF + CRLF)
        for n in range(LARGE_ATTACHMENTS):
            f.write(f"--{outer}".encode() + CRLF)
            f.write(headers([("Content-Type", f'application/octet-stream; name="data{n}.bin"'),
                             ("Content-Transfer-Encoding", "base64"),
                             ("Content-Disposition", f'attachment; filename="data{n}.bin"')]))
            f.write(base64_lines(rng.randbytes(LARGE_ATTACHMENT_BYTES)))
        f.write(f"--{outer}--".encode() + CRLF)
    os.replace(tmp, path)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1]
    stamp = os.path.join(out, "stamp")
    if os.path.exists(stamp) and open(stamp).read().strip() == VERSION:
        return 0
    os.makedirs(os.path.join(out, "small"), exist_ok=True)
    write_large(os.path.join(out, "large.eml"), random.Random(SEED))
    rng = random.Random(SEED + 1)
    names = []
    for i in range(SMALL_COUNT):
        names.append(os.path.join(os.path.abspath(out), "small", f"msg{i:05d}.eml"))
        with open(names[-1], "wb") as f:
            f.write(small_message(rng, i))
    with open(os.path.join(out, "small.list"), "w") as f:
        f.write("\n".join(names) + "\n")
    with open(stamp, "w") as f:
        f.write(VERSION + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
