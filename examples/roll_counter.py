#!/usr/bin/python3
"""Places a Dialix counter on a headless form, rolls it to a number and reads the digits back
from its cells.

    PYTHONPATH=build/python /usr/bin/python3 examples/roll_counter.py 2026 --cells 6
"""

import argparse

import orvela


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("number", type=int)
    parser.add_argument("--cells", type=int, default=5)
    parser.add_argument("--delay", type=int, default=0, help="pause per step of a roll, in ms")
    args = parser.parse_args()
    with orvela.HeadlessHost() as host:
        counter = host.place("Dialix.Counter")
        counter.Cell = args.cells
        counter.Delay = args.delay
        counter.Number = args.number
        counter.Show()  # rolls every cell to its new digit
        cells = sorted((e for e in counter.elements()
                        if e["name"] == "CellaNum" and e["index"] is not None
                        and e["index"] < args.cells and e["visible"]),
                       key=lambda e: e["left"])
        shown = "".join(e["caption"] for e in cells)
        print("%s shows %s" % (counter.name, shown))


if __name__ == "__main__":
    main()
