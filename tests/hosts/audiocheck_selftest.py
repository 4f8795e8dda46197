#!/usr/bin/python3
"""The host tests are only as strong as their comparison: this holds
audiocheck.py's compare to accepting exact copies (with a constant delay) and
refusing every kind of damage a host or a plug-in could do to the signal."""

import contextlib
import io
import os
import sys
import tempfile

import numpy as np
import soundfile as sf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audiocheck  # noqa: E402

RATE = 48000


def run_audiocheck(argv):
    """Runs audiocheck in this process; returns (passed, what it printed)."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
        try:
            audiocheck.main(argv)
            code = 0
        except SystemExit as e:
            code = e.code
    return code in (0, None), out.getvalue()


def delayed(x, n, total_extra=4800):
    out = np.zeros((len(x) + total_extra, x.shape[1]), dtype=np.float32)
    out[n:n + len(x)] = x
    return out


def changed_sample(x):
    y = delayed(x, 0)
    y[20000, 1] += 1e-4
    return y


def delay_jumps(x):
    # The first half on time, the rest 32 frames late: no one constant delay.
    y = delayed(x, 0)
    half = len(x) // 2
    y[half:half + len(x) - half + 32] = 0
    y[half + 32:len(x) + 32] = x[half:]
    return y


def noise_after_signal(x):
    y = delayed(x, 0)
    y[len(x) + 100, 0] = 0.01
    return y


# (name, recording made from the signal, extra compare arguments, should pass)
CASES = [
    ("exact copy", lambda x: delayed(x, 0), ["--expect-delay", "0"], True),
    ("constant delay", lambda x: delayed(x, 777), [], True),
    ("delay when none is allowed", lambda x: delayed(x, 777), ["--expect-delay", "0"], False),
    ("delay beyond the limit", lambda x: delayed(x, 2000), ["--max-delay", "1024"], False),
    ("one sample off", changed_sample, [], False),
    ("one sample off, within tolerance", changed_sample, ["--tolerance", "1e-3"], True),
    ("channels swapped", lambda x: delayed(x[:, ::-1].copy(), 0), [], False),
    ("half the level", lambda x: delayed(x * 0.5, 0), [], False),
    ("inverted", lambda x: delayed(-x, 0), [], False),
    ("silence", lambda x: delayed(x * 0.0, 0), [], False),
    ("delay changes midway", delay_jumps, [], False),
    ("sound where the input was silent", noise_after_signal, [], False),
    ("recording too short", lambda x: x[:len(x) // 2], [], False),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        signal = os.path.join(tmp, "signal.wav")
        made, text = run_audiocheck(["signal", signal, "--seconds", "1", "--rate", str(RATE)])
        if not made:
            print(text)
            sys.exit(1)
        x, _ = sf.read(signal, dtype="float32", always_2d=True)
        for name, make, extra, should_pass in CASES:
            recording = os.path.join(tmp, "recording.wav")
            sf.write(recording, make(x), RATE, subtype="FLOAT")
            passed, text = run_audiocheck(["compare", signal, recording] + extra)
            print(f"{'ok ' if passed == should_pass else 'BAD'} {name}: compare "
                  f"{'accepted' if passed else 'refused'} it")
            if passed != should_pass:
                failures.append(name)
                print(text)
    if failures:
        print(f"compare got {len(failures)} case(s) wrong: {', '.join(failures)}")
        sys.exit(1)


if __name__ == "__main__":
    main()
