#!/usr/bin/python3
"""Places a LumoMeter on a headless form, records a few seconds of sound from the default
capture device into a wave file and reports its peaks as they arrive.

    PYTHONPATH=build/python /usr/bin/python3 examples/record_level_meter.py out.wav --seconds 5

Without an audio server, PLATFORM_SOUND=simulated PLATFORM_SOUND_SIGNAL=tone:440 records a tone.
"""

import argparse
import sys
import time

import orvela


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("wave")
    parser.add_argument("--seconds", type=int, default=5)
    args = parser.parse_args()
    with orvela.HeadlessHost() as host:
        meter = host.place("LumoMeter.lumoVU")
        states, errors, peaks = [], [], []
        meter.on("StateChanged", lambda e: states.append(e.NewState))
        meter.on("Error", lambda e: errors.append((e.Number, e.Message)))
        meter.on("PeakValues", lambda e: peaks.append(max(e.Values) if e.Values else 0))
        meter.FileName = args.wave
        meter.StartVU()
        meter.StartRecording(args.seconds)
        # The sound layer's notifications arrive as posted work: run it until the recording
        # ends by its seconds limit (the meter is back to running), or an error.
        deadline = time.monotonic() + args.seconds + 10
        c = orvela.constants(meter)
        while time.monotonic() < deadline and not errors:
            host.process_messages()
            if c.scStopSaving in states and meter.State == c.scRunning:
                break
            time.sleep(0.02)
        meter.StopVU()
        host.process_messages()
        if errors:
            print("error 0x%08X: %s" % (errors[0][0] & 0xFFFFFFFF, errors[0][1]), file=sys.stderr)
            sys.exit(1)
        seconds = meter.SavedTime(c.rtfcSimple)[0]  # the value, then the format given back
        print("recorded %s: %s s, %d blocks, loudest byte %d" % (
            args.wave, seconds[0] if seconds else 0, len(peaks), max(peaks, default=0)))


if __name__ == "__main__":
    main()
