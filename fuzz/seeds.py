#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target into OUTDIR/TARGET/.

    seeds.py OUTDIR

Seeds are the reader's test fixtures (reader/tests/data/*.eml and friends), one message of every
layout that the benchmark generator makes, and small hand-made cases for each parser. Targets that
read steering bytes first (see fuzz_common.h, Input) get them in front of the text.
"""

import base64
import binascii
import glob
import hashlib
import json
import os
import random
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import gen_messages  # noqa: E402

SEP = b"\x01"

# Nested parts that reuse their parent's boundary: every nested list is the top-level list again.
SELF_SIMILAR = (b"Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                b"--b\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                b"--b\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                b"--b--\r\n")


def nested(depth, self_similar):
    """Multipart parts nested `depth` deep: every level with boundary S (self-similar), or level n
    with boundary bn (distinct), a text part at the bottom."""
    def boundary(level):
        return b"S" if self_similar else b"b%d" % level
    out = b"Content-Type: multipart/mixed; boundary=\"" + boundary(0) + b"\"\r\n\r\n"
    for i in range(depth):
        out += b"--" + boundary(i) + b"\r\n"
        if i + 1 < depth:
            out += b"Content-Type: multipart/mixed; boundary=\"" + boundary(i + 1) + b"\"\r\n\r\n"
        else:
            out += b"Content-Type: text/plain\r\n\r\nleaf\r\n"
    for i in reversed(range(depth)):
        out += b"--" + boundary(i) + b"--\r\n"
    return out


NESTED = [nested(depth, self_similar) for depth in (3, 40, 600) for self_similar in (True, False)]

# Parameters in the extended form of RFC 2231, one piece and in sections.
RFC2231_LINES = [
    b"Content-Disposition: attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf",
    b"Content-Disposition: attachment;\r\n filename*0*=utf-8'en'%C3%BCber%20;\r\n"
    b" filename*1=\"lange \";\r\n filename*2*=Namen%2Etxt",
    b"Content-Disposition: attachment; filename*1*=b; filename*0*=iso-8859-1''%E9%00%8",
    # Sections that cannot be used, beside a plain parameter and alone.
    b"Content-Disposition: attachment; filename*1999=ab; filename*01=c; filename=plain.txt",
    b"Content-Disposition: attachment; filename*-1=a; filename*0x1=b; filename*1=c",
]


def messages():
    out = []
    for path in sorted(glob.glob(os.path.join(ROOT, "reader", "tests", "data", "*"))):
        if os.path.isfile(path) and os.path.getsize(path) <= 65536:
            with open(path, "rb") as f:
                out.append(f.read())
    rng = random.Random(7)
    for i in range(12):
        out.append(gen_messages.small_message(rng, i)[:65536])
    out += [
        b"",
        b"\r\n\r\nbody",
        b"Subject: no end of header",
        b"Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nunterminated part\r\n",
        b"Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: multipart/"
        b"alternative; boundary=c\r\n\r\n--c\r\nContent-Type: text/plain\r\n\r\nx\r\n--c--\r\n--b--\r\n",
        b"Subject: uu\n\ntext\nbegin 644 a.bin\n" + binascii.b2a_uu(b"x" * 45) + b"`\nend\n",
        b"Subject: nul\x00inside\r\n\r\n\x00\x00",
        SELF_SIMILAR,
        *NESTED,
        b"Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Disposition: attachment;"
        b"\r\n filename*=utf-8''r%C3%A9sum%C3%A9.pdf\r\n\r\nx\r\n--b\r\nContent-Disposition: "
        b"attachment;\r\n filename*0*=utf-8''%C3%BCber;\r\n filename*1=\" lang.txt\"\r\n\r\ny\r\n"
        b"--b--\r\n",
    ]
    return out


def header_blocks(msgs):
    for m in msgs:
        cut = m.find(b"\r\n\r\n")
        yield m[: cut if cut >= 0 else len(m)]


def forms():
    """Form files: the usual shapes, every kind of stored value, and values at their bounds."""
    probe = {"progid": "Host.Probe", "name": "Probe1", "left": 120, "top": 240.5,
             "width": 5400, "height": 2400,
             "properties": {"Caption": "Gr\u00fc\u00dfe", "Level": 7, "Color": -2147483635,
                            "Ratio": 1.5, "Flag": True, "Text": "", "Nothing": None,
                            "List": [1, "two", [3]], "Object": {"a": {"b": 1e15}}}}
    docs = [
        {"form": {"caption": "Form1", "width": 9600, "height": 7200},
         "controls": [probe, {"progid": "Gone.Control", "name": "Old", "tag": [1, 2]}],
         "version": 3},
        {"form": {"caption": "c" * 255, "width": 32767, "height": 0},
         "controls": [{"progid": "p" * 39, "name": "\u00e9" * 40, "left": -32767,
                       "top": 32767, "width": 32767, "height": 32767}]},
        {"controls": [{"progid": "A.B", "name": "C%d" % i, "width": 15, "height": 15}
                      for i in range(40)]},
        {"x": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[0]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]},
        {},
    ]
    out = [json.dumps(d).encode() for d in docs]
    out.append(json.dumps(docs[1], ensure_ascii=False).encode())
    out.append(json.dumps(docs[0], indent=2).encode())
    out += [b'{"form": {"width": 1e400}}', b'{"form": {"width": -1}}',
            b'{"controls": [{"progid": "A.B", "name": "a\\u0000b"}]}',
            b'{"s": "[[[[\\"{{", "x": ' + b"[" * 70 + b"]" * 70 + b"}",
            b'{"controls": [', b'{"form": {"caption": "\xff"}}']
    return out


def seeds():
    msgs = messages()
    blocks = list(header_blocks(msgs))
    s = {}
    s["parts"] = msgs
    s["headers"] = [name + SEP + param + SEP + bytes([flags]) + block
                    for block in blocks[:20]
                    for name, param, flags in [(b"Content-Type", b"boundary", 0),
                                               (b"subject", b"subject", 7),
                                               (b"Received", b"from", 1),
                                               (b"content-disposition", b"filename", 6)]]
    s["headers"] += [b"content-disposition" + SEP + b"filename" + SEP + bytes([flags]) + line
                     for line in RFC2231_LINES for flags in (0, 4)]
    words = [b"=?utf-8?B?R3LDvMOfZQ==?=", b"=?iso-8859-1?Q?R=E9union_du_lundi?= plain",
             b"=?us-ascii?q?a?= =?us-ascii?q?b?=", b"=?x?X?bad?=", b"=?utf-8?B?", b"a =?", b"plain"]
    s["encoded_words"] = [bytes([n]) + w for n, w in enumerate(words)]
    texts = [b"QUJD", b"QQ==", b"QUJ=", b"QU JD\r\nRA==", b"QQ", b"QUJD-RA==", b"=QUJD",
             base64.encodebytes(bytes(range(256)))]
    s["base64"] = [bytes([3 + i]) + t for i, t in enumerate(texts)]
    # Long texts in pieces that hold whole vector blocks: lines of 76 with LF and with CR LF,
    # one unbroken line, a foreign byte and a pad inside.
    long_text = base64.encodebytes(bytes(range(256)) * 8)
    s["base64"] += [bytes([200]) + long_text, bytes([255]) + long_text.replace(b"\n", b"\r\n"),
                    bytes([131]) + long_text.replace(b"\n", b""),
                    bytes([160]) + long_text[:500] + b"\xe9" + long_text[500:],
                    bytes([190]) + long_text[:300] + b"QQ==" + long_text[300:]]
    qp = [b"a=3Db", b"abc=\r\ndef", b"abc  \r\n", b"line1\nline2", b"ab=4\r\n", b"=ZZ",
          b"caf\xe9 =\r\n", binascii.b2a_qp(bytes(range(256)))]
    s["qp"] = [bytes([5 + i, 40]) + t for i, t in enumerate(qp)]
    # Long lines of plain text with soft line breaks and escapes, in pieces of whole blocks.
    prose = b"The quick brown fox jumps over the lazy dog; caf\xe9 cr\xe8me br\xfbl\xe9e. " * 40
    s["qp"] += [bytes([200, 40]) + binascii.b2a_qp(prose),
                bytes([255, 40]) + binascii.b2a_qp(prose).replace(b"\n", b"\r\n"),
                bytes([140, 40]) + prose[:700] + b"=ZZ  \t\r\n" + prose[700:]]
    s["addresses"] = [b"John Doe <john@example.org>", b"a@b, \"Q, uoted\" <q@c>",
                      b"group: a@b, c@d;", b"<@route,@x:user@host>", b"(comment) x@y",
                      b"=?utf-8?Q?J=C3=B6rg?= <j@x>", b"unclosed (comment", b"\"unclosed"]
    s["dates"] = [b"Mon, 04 Mar 2024 10:05:00 +0100", b"4 Mar 24 10:05 EST",
                  b"Tue, 1 Jan 2002 00:00:00 GMT (comment)", b"31 Dec 1999 23:59:59 -1200",
                  b"garbage", b"Fri, 29 Feb 2008 12:00:00 +0530"]
    uu = binascii.b2a_uu(bytes(range(45))) + binascii.b2a_uu(b"tail") + b"`\nend\n"
    s["uudecode"] = [b"\x00\xff" + uu, b"\x05\x20" + uu, b"\x00\x00\n\n", b"\x00\x00end\n"]
    s["form"] = forms()
    return s


def main():
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    for target, items in seeds().items():
        os.makedirs(os.path.join(out, target))
        for item in items:
            name = hashlib.sha1(item).hexdigest()
            with open(os.path.join(out, target, name), "wb") as f:
                f.write(item)
    return 0


if __name__ == "__main__":
    sys.exit(main())
