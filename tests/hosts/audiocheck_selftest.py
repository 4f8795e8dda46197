#!/usr/bin/python3
"""The host tests are only as strong as their comparisons: this holds
audiocheck.py's compare to accepting exact copies (with a constant delay) and
refusing every kind of damage a host or a plug-in could do to the signal, its
match to accepting a recording that agrees with an expected output once it has
settled and refusing one that does not, its gaps to finding every dropped,
silent or repeated block, and its differs to refusing the
signal itself, however delayed or scaled."""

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


def room(x):
    """Each channel through a decaying random response of its own, as a room does."""
    rng = np.random.default_rng(7)
    taps = 2000
    decay = np.exp(-np.arange(taps) / 400.0)
    out = np.zeros_like(x)
    for ch in range(x.shape[1]):
        out[:, ch] = np.convolve(x[:, ch], rng.uniform(-0.2, 0.2, taps) * decay)[:len(x)]
    return out.astype(np.float32)


def wrong_until(seconds):
    """Something else (the input) until then, the expected output after."""
    def make(x):
        y = delayed(x, 0)
        y[:int(seconds * RATE)] = 0.3 * np.roll(y, 1000, axis=0)[:int(seconds * RATE)]
        return y
    return make


def changed_late_sample(amount):
    def make(x):
        y = delayed(x, 0)
        y[int(0.9 * RATE), 1] += amount * np.max(np.abs(x))
        return y
    return make


def half_room(x):
    # One channel rendered, the other the plain input.
    y = room(x)
    y[:, 1] = x[:, 1]
    return delayed(y, 0)


# (name, recording made from the signal, extra compare arguments, should pass)
COMPARE_CASES = [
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

# The same for match, the recording made from the expected output.
MATCH_WINDOW = ["--settle", "0.1", "--min-match", "0.5"]
MATCH_CASES = [
    ("exact copy", lambda x: delayed(x, 0), MATCH_WINDOW, True),
    ("constant delay", lambda x: delayed(x, 300), MATCH_WINDOW, True),
    ("delay beyond the limit", lambda x: delayed(x, 300), MATCH_WINDOW + ["--max-delay", "200"], False),
    ("different before it settles", wrong_until(0.1), MATCH_WINDOW, True),
    ("agrees from a late point on", wrong_until(0.45), MATCH_WINDOW, True),
    ("agrees too late", wrong_until(0.6), MATCH_WINDOW, False),
    ("one late sample off", changed_late_sample(1e-3), MATCH_WINDOW, False),
    ("one late sample off, within tolerance", changed_late_sample(1e-5), MATCH_WINDOW, True),
    ("channels swapped", lambda x: delayed(x[:, ::-1].copy(), 0), MATCH_WINDOW, False),
    ("half the level", lambda x: delayed(x * 0.5, 0), MATCH_WINDOW, False),
    ("silence", lambda x: delayed(x * 0.0, 0), MATCH_WINDOW, False),
    ("recording too short", lambda x: x[:len(x) // 2], MATCH_WINDOW, False),
]

def dropped_block(x):
    # 512 frames lost midway: everything after comes early.
    y = delayed(x, 100)
    cut = len(x) // 2
    y[100 + cut:100 + len(x) - 512] = x[cut + 512:]
    y[100 + len(x) - 512:] = 0
    return y


def silent_block(x):
    # 512 frames of silence where sound was, nothing lost.
    y = delayed(x, 100)
    y[100 + len(x) // 3:100 + len(x) // 3 + 512] = 0
    return y


def repeated_block(x):
    # 256 frames played twice: everything after comes late.
    y = delayed(x, 100, total_extra=4800 + 256)
    cut = len(x) // 2
    y[100 + cut + 256:100 + len(x) + 256] = x[cut:]
    return y


# The same for gaps, the recording made from the expected output.
GAPS_WINDOW = ["--settle", "0.05", "--window", "0.05", "--search", "2400"]
GAPS_CASES = [
    ("exact copy", lambda x: delayed(x, 0), GAPS_WINDOW, True),
    ("constant delay", lambda x: delayed(x, 1234), GAPS_WINDOW, True),
    ("a dropped block", dropped_block, GAPS_WINDOW, False),
    ("a dropped block, allowed", dropped_block, GAPS_WINDOW + ["--max-gaps", "1"], True),
    ("a silent block", silent_block, GAPS_WINDOW, False),
    ("a repeated block", repeated_block, GAPS_WINDOW, False),
    ("silence", lambda x: delayed(x * 0.0, 0), GAPS_WINDOW, False),
]

def shifted_at(seconds, frames):
    """The recording moves by frames at that time: later (silence in between)
    when positive, earlier (what lay in between lost) when negative."""
    def make(x):
        y = delayed(x, 0, total_extra=24000)
        cut = int(seconds * RATE)
        if frames > 0:
            y[cut:cut + frames] = 0
            y[cut + frames:cut + frames + len(x) - cut] = x[cut:]
        else:
            y[cut:len(x) + frames] = x[cut - frames:]
            y[len(x) + frames:] = 0
        return y
    return make


def holes(*at):
    """Silence in place of the signal over (start, seconds) stretches, nothing lost."""
    def make(x):
        y = delayed(x, 0)
        for begin, seconds in at:
            y[int(begin * RATE):int((begin + seconds) * RATE)] = 0
        return y
    return make


def noise_between(begin, seconds):
    def make(x):
        y = delayed(x, 0)
        rng = np.random.default_rng(3)
        n = int(seconds * RATE)
        y[int(begin * RATE):int(begin * RATE) + n] = rng.uniform(-0.5, 0.5, (n, x.shape[1]))
        return y
    return make


# What watch-stalls writes: the longest stop, then each stop noted (the
# wall-clock time the watcher woke, how late) for a recording started at
# RECORDED_FROM. Written into the test's folder ({tmp} in the arguments).
RECORDED_FROM = 1000.0
STOP_FILES = {
    "stops-at-2-and-4.txt": [(2.01, 0.016), (4.01, 0.016)],
    "stops-elsewhere.txt": [(1.0, 0.016), (5.0, 0.016)],
}
STOPS_AT_2_AND_4 = ["--machine-stall", "0.016", "--machine-stalls", "{tmp}/stops-at-2-and-4.txt",
                    "--recorded-from", str(RECORDED_FROM)]
STOPS_ELSEWHERE = ["--machine-stall", "0.016", "--machine-stalls", "{tmp}/stops-elsewhere.txt",
                   "--recorded-from", str(RECORDED_FROM)]

# What the node under test received, made from the long signal: written into
# the test's folder too.
INPUT_FILES = {
    "input-hole-at-2.wav": lambda x: holes((2.0, 0.1))(x),
    "input-hole-at-3.wav": lambda x: shifted_at(3.0, -int(0.1 * RATE))(x),
}
INPUT_HOLE_AT_2 = ["--upstream", "{tmp}/long.wav", "{tmp}/input-hole-at-2.wav"]
INPUT_HOLE_AT_3 = ["--upstream", "{tmp}/long.wav", "{tmp}/input-hole-at-3.wav"]

# gaps over a longer recording, as the system-wide host tests run it: one gap
# is allowed, but it must be short and everything after it must agree.
LONG_SECONDS = 6
LONG_GAPS_WINDOW = ["--settle", "0.5", "--max-delay", "192000", "--max-gaps", "1"]
LONG_GAPS_CASES = [
    ("a hole of 80 ms", shifted_at(3.0, int(0.08 * RATE)), LONG_GAPS_WINDOW, True),
    ("80 ms of silence, nothing lost", holes((3.0, 0.08)), LONG_GAPS_WINDOW, True),
    ("80 ms lost", shifted_at(3.0, -int(0.08 * RATE)), LONG_GAPS_WINDOW, True),
    ("agrees for 0.5 s, then silent for 4 s", holes((1.0, 4.0)), LONG_GAPS_WINDOW, False),
    ("3.5 s of noise in the middle", noise_between(1.5, 3.5), LONG_GAPS_WINDOW, False),
    ("shifted 200 ms later at 2 s", shifted_at(2.0, int(0.2 * RATE)), LONG_GAPS_WINDOW, False),
    ("200 ms lost at 2 s", shifted_at(2.0, -int(0.2 * RATE)), LONG_GAPS_WINDOW, False),
    ("200 ms of silence, nothing lost", holes((3.0, 0.2)), LONG_GAPS_WINDOW, False),
    ("two holes of 80 ms", holes((2.0, 0.08), (4.0, 0.08)), LONG_GAPS_WINDOW, False),
    # A gap while the whole machine stopped may be as much longer as the stop.
    ("200 ms lost while the machine stopped 80 ms", shifted_at(2.0, -int(0.2 * RATE)),
     LONG_GAPS_WINDOW + ["--machine-stall", "0.08"], True),
    ("300 ms lost while the machine stopped 80 ms", shifted_at(2.0, -int(0.3 * RATE)),
     LONG_GAPS_WINDOW + ["--machine-stall", "0.08"], False),
    ("two holes of 80 ms while the machine stopped 1 s", holes((2.0, 0.08), (4.0, 0.08)),
     LONG_GAPS_WINDOW + ["--machine-stall", "1"], False),
    # Gaps where the watcher saw the machine itself stop are not counted;
    # anywhere else they are, and a long one is never excused.
    ("three holes of 15 ms, the machine stopped 16 ms at two of them",
     holes((2.0, 0.015), (3.0, 0.015), (4.0, 0.015)), LONG_GAPS_WINDOW + STOPS_AT_2_AND_4, True),
    ("four holes of 15 ms, the machine stopped 16 ms at two of them",
     holes((1.0, 0.015), (2.0, 0.015), (3.0, 0.015), (4.0, 0.015)), LONG_GAPS_WINDOW + STOPS_AT_2_AND_4, False),
    ("two holes of 15 ms, the machine stopped 16 ms a second away from each",
     holes((2.0, 0.015), (4.0, 0.015)), LONG_GAPS_WINDOW + STOPS_ELSEWHERE, False),
    ("two holes, of 15 ms and 300 ms, where the machine stopped 16 ms",
     holes((2.0, 0.015), (4.0, 0.3)), LONG_GAPS_WINDOW + STOPS_AT_2_AND_4, False),
    # A gap that what the node received already had is the sender's: not
    # counted where it lies, however the node lengthens it, within reason.
    ("holes of 150 ms and 15 ms, the input lost 100 ms at the first",
     holes((2.0, 0.15), (4.0, 0.015)), LONG_GAPS_WINDOW + INPUT_HOLE_AT_2, True),
    ("holes of 15 ms, the input lost 100 ms a second away from each",
     holes((2.0, 0.015), (4.0, 0.015)), LONG_GAPS_WINDOW + INPUT_HOLE_AT_3, False),
    ("a hole of 400 ms where the input lost 100 ms",
     holes((2.0, 0.4)), LONG_GAPS_WINDOW + INPUT_HOLE_AT_2, False),
]

# The same for differs, the recording made from the signal.
DIFFERS_CASES = [
    ("a room", lambda x: delayed(room(x), 0), [], True),
    ("a delayed room", lambda x: delayed(room(x), 500), [], True),
    ("the signal", lambda x: delayed(x, 0), [], False),
    ("the signal delayed and quieter", lambda x: delayed(0.3 * x, 700), [], False),
    ("the signal inverted", lambda x: delayed(-x, 0), [], False),
    ("silence", lambda x: delayed(x * 0.0, 0), [], False),
    ("one channel not rendered", half_room, [], False),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, stops in STOP_FILES.items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(f"{max(late for _, late in stops):.4f}\n")
                for at, late in stops:
                    f.write(f"{RECORDED_FROM + at:.4f} {late:.4f}\n")
        signal = os.path.join(tmp, "signal.wav")
        made, text = run_audiocheck(["signal", signal, "--seconds", "1", "--rate", str(RATE)])
        if not made:
            print(text)
            sys.exit(1)
        x, _ = sf.read(signal, dtype="float32", always_2d=True)
        expected = os.path.join(tmp, "expected.wav")
        sf.write(expected, room(x), RATE, subtype="FLOAT")
        # (command, its first file, the source the recordings are made from, cases)
        tables = [("compare", signal, x, COMPARE_CASES),
                  ("match", expected, room(x), MATCH_CASES),
                  ("gaps", expected, room(x), GAPS_CASES),
                  ("differs", signal, x, DIFFERS_CASES)]
        long_signal = os.path.join(tmp, "long.wav")
        made, text = run_audiocheck(["signal", long_signal, "--seconds", str(LONG_SECONDS), "--rate", str(RATE)])
        if not made:
            print(text)
            sys.exit(1)
        long_x, _ = sf.read(long_signal, dtype="float32", always_2d=True)
        for name, make in INPUT_FILES.items():
            sf.write(os.path.join(tmp, name), make(long_x), RATE, subtype="FLOAT")
        tables.append(("gaps", long_signal, long_x, LONG_GAPS_CASES))
        for command, first, source, cases in tables:
            for name, make, extra, should_pass in cases:
                recording = os.path.join(tmp, "recording.wav")
                sf.write(recording, make(source), RATE, subtype="FLOAT")
                passed, text = run_audiocheck([command, first, recording] + [e.replace("{tmp}", tmp) for e in extra])
                print(f"{'ok ' if passed == should_pass else 'BAD'} {name}: {command} "
                      f"{'accepted' if passed else 'refused'} it")
                if passed != should_pass:
                    failures.append(f"{command}: {name}")
                    print(text)
    if failures:
        print(f"audiocheck got {len(failures)} case(s) wrong: {', '.join(failures)}")
        sys.exit(1)


if __name__ == "__main__":
    main()
