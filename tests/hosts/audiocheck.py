#!/usr/bin/python3
"""Audio checks for the host tests: make a test signal, play it through a JACK
graph while recording, and compare a recording with the signal.

  audiocheck.py signal  OUT.wav [--seconds S] [--rate R] [--channels N]
  audiocheck.py playrec --input IN.wav --play-to PORT ... --record PORT ...
                        --output OUT.wav [--tail S] [--wait S]
  audiocheck.py compare IN.wav OUT.wav [--max-delay N] [--tolerance T]
  audiocheck.py match   EXPECTED.wav OUT.wav [--settle S] [--min-match S]
                        [--max-delay N] [--tolerance T]
  audiocheck.py differs IN.wav OUT.wav [--settle S] [--max-delay N] [--min-residual R]
  audiocheck.py gaps    EXPECTED.wav OUT.wav [--settle S] [--window S] [--search N]
                        [--max-delay N] [--tolerance T] [--max-gaps N] [--max-stretch S]
                        [--machine-stall S] [--machine-stalls FILE --recorded-from T]
                        [--upstream SIGNAL.wav RECEIVED.wav]
  audiocheck.py watch-stalls OUT.txt   (until SIGINT or SIGTERM)
  audiocheck.py join    OUT.wav IN1.wav IN2.wav ...   (one channel from each)

playrec runs two JACK clients in one process: a player that feeds the signal
into the ports named by --play-to (channel k to the k-th port) and a recorder
downstream of the host. Both stamp their blocks with JACK's frame time, so the
recording starts exactly at the first played frame and any delay found by
compare is the host's and the plug-in's own. Missing blocks make it fail rather
than hand over a recording with holes in it; xruns are reported.

compare holds that the whole recording equals the signal (padded with silence)
shifted by one constant delay, sample by sample, for every channel.

match holds that a recording equals an expected output (such as an offline
rendering of the same signal) shifted by one constant delay, within a
tolerance relative to the expected output's peak, from some point on to the
end of the expected output: the first --settle seconds are not looked at, and
at least the last --min-match seconds must agree. The point where agreement
starts is reported.

gaps counts the discontinuities of a long recording against an expected
output: window by window it finds the delay at which the recording agrees
with the expected output; a run of windows that agree at no delay, or a delay
that differs from the window before, is a gap (a dropped, repeated or silent
stretch all show so, whatever their level). After a run that agreed nowhere it
searches the whole --max-delay range again. It fails above --max-gaps, or when
a gap lasts longer than --max-stretch seconds: the frames of the expected
output not heard, plus those played in their place when the delay grows. A
recording that never agrees again is one gap as long as the rest of it.
--machine-stall is how long the machine itself was seen to stop (what
watch-stalls wrote): no program can play through a stop of the whole machine,
so the one tolerated gap may be longer by that much. With --machine-stalls
(that file) and --recorded-from (when the recording was started), a gap
where the watcher noted a stop, no longer than the tolerated stretch and that
stop, is reported but not counted. With --upstream, what the node under test
received is held to the signal sent to it in the same way: a gap of the output
that lies where the input already had one, and is no longer than that one and
the tolerated stretch, is reported but not counted.

watch-stalls measures, until it is told to end, how much later than asked a
thread that sleeps 5 ms at a time wakes, at the highest real-time priority
there is (above the sound server's and the engine's threads, so that only the
machine itself holds it up), and writes the longest lateness in seconds, then
each time it woke 4 ms or more late (wall-clock time, lateness) on a line.

differs holds that a recording is neither silent nor the signal itself: on
every channel, after --settle seconds, no one delay and gain make the signal
explain more than 1 - --min-residual of the recording's energy.
"""

import argparse
import sys
import threading
import time

import jack
import numpy as np
import soundfile as sf


def fail(message):
    print(f"audiocheck: {message}", file=sys.stderr)
    sys.exit(1)


def make_signal(args):
    # Independent noise per channel, so swapped or mixed channels show, with a
    # sine sweep on top so the level varies; a short silence at each end lets a
    # delay or a lost first block show too. Seeded: the same file every time.
    rng = np.random.default_rng(20240101)
    frames = int(args.seconds * args.rate)
    t = np.arange(frames) / args.rate
    data = np.zeros((frames, args.channels), dtype=np.float32)
    edge = args.rate // 100
    for ch in range(args.channels):
        noise = rng.uniform(-0.25, 0.25, frames)
        f0, f1 = 50.0 * (ch + 1), 12000.0 / (ch + 1)
        sweep = 0.4 * np.sin(2 * np.pi * (f0 * t + (f1 - f0) * t * t / (2 * args.seconds)))
        data[:, ch] = noise + sweep
    data[:edge] = 0.0
    data[-edge:] = 0.0
    sf.write(args.output, data, args.rate, subtype="FLOAT")


class Recorder:
    """Collects blocks stamped with the frame time of the cycle they came from."""

    def __init__(self, client, sources):
        self.client = client
        self.ports = [client.inports.register(f"in_{i + 1}") for i in range(len(sources))]
        self.sources = sources
        self.blocks = {}
        self.start = None
        self.until = None
        self.done = threading.Event()
        client.set_process_callback(self.process)

    def process(self, frames):
        if self.start is None or self.done.is_set():
            return
        now = self.client.last_frame_time
        if now < self.start:
            return
        self.blocks[now] = np.stack([p.get_array().copy() for p in self.ports], axis=1)
        if now + frames >= self.until:
            self.done.set()


class Player:
    def __init__(self, client, data, targets, recorder, tail, settle):
        self.client = client
        self.settle = settle
        self.data = data
        self.ports = [client.outports.register(f"out_{i + 1}") for i in range(data.shape[1])]
        self.targets = targets
        self.recorder = recorder
        self.tail = tail
        self.armed = threading.Event()
        self.position = None
        client.set_process_callback(self.process)

    def process(self, frames):
        if not self.armed.is_set():
            for p in self.ports:
                p.get_array().fill(0.0)
            return
        if self.position is None and self.settle > 0:
            # Silence first, for the host to settle after the new connections.
            for p in self.ports:
                p.get_array().fill(0.0)
            self.settle -= frames
            return
        if self.position is None:
            # The recorder runs later in this same cycle (it is downstream of
            # the host), so it sees this cycle's frame time as its start.
            start = self.client.last_frame_time
            self.recorder.until = start + len(self.data) + self.tail
            self.recorder.start = start
            self.position = 0
        chunk = self.data[self.position:self.position + frames]
        for ch, p in enumerate(self.ports):
            out = p.get_array()
            out.fill(0.0)
            out[:len(chunk)] = chunk[:, ch]
        self.position += frames


def wait_for_ports(client, changed, names, seconds):
    """Waits for ports by name; changed is set by the client's port registration callback."""
    deadline = time.monotonic() + seconds
    while True:
        changed.clear()
        existing = {p.name for p in client.get_ports()}
        missing = [n for n in names if n not in existing]
        if not missing:
            return
        left = deadline - time.monotonic()
        if left <= 0:
            fail(f"ports did not appear within {seconds} s: {', '.join(missing)}")
        changed.wait(min(left, 1.0))


def playrec(args):
    data, rate = sf.read(args.input, dtype="float32", always_2d=True)
    if len(args.play_to) != data.shape[1]:
        fail(f"{args.input} has {data.shape[1]} channels but {len(args.play_to)} --play-to ports")

    rec_client = jack.Client("auralith_rec", no_start_server=True)
    play_client = jack.Client("auralith_play", no_start_server=True)
    if rec_client.samplerate != rate:
        fail(f"JACK runs at {rec_client.samplerate} Hz, the signal is {rate} Hz")
    tail = int(args.tail * rate)
    frames_per_block = rec_client.blocksize

    xruns = []  # frame times of the xruns JACK reports
    rec_client.set_xrun_callback(lambda delay: xruns.append(rec_client.frame_time))
    ports_changed = threading.Event()
    rec_client.set_port_registration_callback(lambda port, registered: ports_changed.set())
    recorder = Recorder(rec_client, args.record)
    settle = int(args.settle * rate)
    player = Player(play_client, data, args.play_to, recorder, tail, settle)

    with rec_client, play_client:
        wait_for_ports(rec_client, ports_changed, args.play_to + args.record, args.wait)
        for port, target in zip(player.ports, args.play_to):
            play_client.connect(port, target)
        for source, port in zip(args.record, recorder.ports):
            rec_client.connect(source, port)
        player.armed.set()
        run_seconds = (settle + len(data) + tail) / rate
        if not recorder.done.wait(run_seconds + args.wait):
            fail(f"recording did not finish within {run_seconds + args.wait:.1f} s")

    # Hosts report xruns while ports connect; only those within the recording
    # are worth a word, and a hole they made shows in the comparison anyway.
    during = [x for x in xruns if recorder.start <= x <= recorder.until + frames_per_block]
    if xruns:
        print(f"audiocheck: JACK reported {len(xruns)} xrun(s), {len(during)} during the recording",
              file=sys.stderr)
    expected = list(range(recorder.start, recorder.until, frames_per_block))
    stamps = sorted(recorder.blocks)
    if stamps[:len(expected)] != expected:
        fail("blocks are missing from the recording")
    out = np.concatenate([recorder.blocks[s] for s in stamps])[:len(data) + tail]
    sf.write(args.output, out, rate, subtype="FLOAT")


def read_pair(first, second):
    """Both files, their samples exactly as stored, in double precision; fails
    unless their rates and channel counts agree or the second holds a sample
    that is not finite."""
    a, a_rate = sf.read(first, dtype="float32", always_2d=True)
    b, b_rate = sf.read(second, dtype="float32", always_2d=True)
    if a_rate != b_rate:
        fail(f"sample rates differ: {a_rate} and {b_rate}")
    if a.shape[1] != b.shape[1]:
        fail(f"channel counts differ: {a.shape[1]} and {b.shape[1]}")
    if not np.all(np.isfinite(b)):
        fail("the recording holds NaN or infinite samples")
    return a.astype(np.float64), b.astype(np.float64), a_rate


def compare(args):
    ref, out, _ = read_pair(args.reference, args.recording)
    if len(out) < len(ref):
        fail(f"the recording is shorter ({len(out)} frames) than the signal ({len(ref)})")

    def mismatch(delay):
        """Largest difference between the recording and the signal moved by delay."""
        if delay + len(ref) > len(out):
            return np.inf
        expected = np.zeros_like(out)
        expected[delay:delay + len(ref)] = ref
        return float(np.max(np.abs(out - expected)))

    # The delay is where the recording best matches the first channel; then
    # every sample of every channel must agree at that one delay.
    max_delay = min(args.max_delay, len(out) - len(ref))
    a = np.fft.rfft(out[:, 0], n=2 * len(out))
    b = np.fft.rfft(ref[:, 0], n=2 * len(out))
    corr = np.fft.irfft(a * np.conj(b))[:max_delay + 1]
    delay = int(np.argmax(corr))
    error = mismatch(delay)
    if error > args.tolerance and delay != 0:
        # Fall back on no delay if the correlation peak is a false one.
        error0 = mismatch(0)
        if error0 < error:
            delay, error = 0, error0

    peak_ref = float(np.max(np.abs(ref)))
    peak_out = float(np.max(np.abs(out)))
    print(f"delay {delay} frames, largest difference {error:.3g} "
          f"(signal peak {peak_ref:.3f}, recording peak {peak_out:.3f}, "
          f"{len(ref)} frames x {ref.shape[1]} channels)")
    if peak_ref == 0.0:
        fail("the signal is silent")
    if error > args.tolerance:
        expected = np.zeros_like(out)
        expected[delay:delay + len(ref)] = ref
        frame, ch = np.unravel_index(np.argmax(np.abs(out - expected)), out.shape)
        fail(f"output differs from the input: channel {ch + 1}, frame {frame}: "
             f"got {out[frame, ch]:.6g}, expected {expected[frame, ch]:.6g}")
    if args.expect_delay is not None and delay != args.expect_delay:
        fail(f"output is delayed by {delay} frames, expected {args.expect_delay}")


def correlation(longer, shorter):
    """c[j] = sum over t of longer[t + j] * shorter[t], for j = 0 ... len(longer) - len(shorter)."""
    n = 1 << int(np.ceil(np.log2(len(longer) + len(shorter))))
    c = np.fft.irfft(np.fft.rfft(longer, n) * np.conj(np.fft.rfft(shorter, n)), n)
    return c[:len(longer) - len(shorter) + 1]


def match(args):
    expected, out, rate = read_pair(args.expected, args.recording)
    start = int(args.settle * rate)
    end = len(expected)
    need = int(args.min_match * rate)
    if need <= 0 or start + need > end:
        fail(f"the expected output ({end} frames) is too short for {args.settle} s of settling "
             f"and {args.min_match} s of agreement")

    # The delay is where the last stretch that must agree best matches the
    # first channel; every channel is then held to that one delay.
    tail = expected[end - need:end, 0]
    if not np.any(tail):
        fail("the expected output is silent where it must agree")
    corr = correlation(out[:, 0], tail)
    lo = max(0, end - need - args.max_delay)
    hi = min(len(corr) - 1, end - need + args.max_delay)
    if lo > hi:
        fail(f"the recording ({len(out)} frames) is too short to hold the expected output")
    delay = lo + int(np.argmax(corr[lo:hi + 1])) - (end - need)
    if start + delay < 0:
        start = -delay
    if end + delay > len(out):
        fail(f"the recording ({len(out)} frames) ends before the expected output does at delay {delay}")

    window = expected[start:end]
    difference = np.abs(out[start + delay:end + delay] - window)
    peak = float(np.max(np.abs(window)))
    limit = args.tolerance * peak
    bad = np.nonzero(np.max(difference, axis=1) > limit)[0]
    onset = start + (int(bad[-1]) + 1 if len(bad) else 0)
    agreeing = end - onset
    if agreeing > 0:
        largest = float(np.max(difference[onset - start:]))
        print(f"delay {delay} frames; agrees from {onset / rate:.3f} s to the end at {end / rate:.3f} s, "
              f"the largest difference there {largest / peak:.3g} of the peak {peak:.3f}")
    else:
        print(f"delay {delay} frames; does not agree at the end")
    if agreeing < need:
        frame = start + int(bad[-1])
        ch = int(np.argmax(difference[frame - start]))
        fail(f"the recording agrees with the expected output only over the last {agreeing / rate:.3f} s, "
             f"not {args.min_match} s: channel {ch + 1}, frame {frame}: got {out[frame + delay, ch]:.6g}, "
             f"expected {expected[frame, ch]:.6g}")


def differs(args):
    signal, out, rate = read_pair(args.signal, args.recording)
    start = int(args.settle * rate)
    end = len(signal)
    if start >= end or len(out) < end:
        fail("the recording or the signal is too short for the window")
    for ch in range(signal.shape[1]):
        x = signal[start:end, ch]
        y = out[:, ch]
        energy = float(np.sum(out[start:end, ch] ** 2))
        if energy <= 1e-6 * float(np.sum(x ** 2)):
            fail(f"channel {ch + 1} of the recording is silent")
        # The best delay in either direction and the least-squares gain for it:
        # what is left over is what the signal cannot explain.
        corr = correlation(y, x)
        lo, hi = max(0, start - args.max_delay), min(len(corr) - 1, start + args.max_delay)
        j = lo + int(np.argmax(np.abs(corr[lo:hi + 1])))
        segment = y[j:j + len(x)]
        gain = float(np.dot(segment, x) / np.dot(x, x))
        residual = float(np.sum((segment - gain * x) ** 2) / np.sum(segment ** 2))
        print(f"channel {ch + 1}: at best the signal delayed by {j - start} frames times {gain:.3g} "
              f"leaves {residual:.3g} of the recording's energy unexplained")
        if residual < args.min_residual:
            fail(f"channel {ch + 1} of the recording is the signal itself (delayed by {j - start} frames, "
                 f"times {gain:.3g})")


def find_gaps(expected, out, rate, args):
    """The gaps of a recording against an expected output, window by window:
    (where, frames lost, delay before, delay after) for each, the delays
    found, and how many windows held sound."""
    window = int(args.window * rate)
    start = int(args.settle * rate)
    end = len(expected) - window
    peak = float(np.max(np.abs(expected[start:])))
    if peak == 0.0 or start >= end:
        fail("the expected output is silent or too short")
    limit = args.tolerance * peak

    def wrong(position, delay, frames):
        """Per frame of expected[position:position + frames], whether the
        recording at that delay misses it (a frame beyond the recording does)."""
        missing = np.ones(frames, dtype=bool)
        lo, hi = max(position + delay, 0), min(position + delay + frames, len(out))
        if lo < hi:
            difference = np.abs(out[lo:hi] - expected[lo - delay:hi - delay])
            missing[lo - position - delay:hi - position - delay] = np.max(difference, axis=1) > limit
        return missing

    def agrees(position, delay):
        return not np.any(wrong(position, delay, window))

    def find_delay(position, around):
        """The delay at which the window agrees: near around, or anywhere
        within --max-delay when there is nothing to go by, or None."""
        if around is not None:
            if agrees(position, around):
                return around
            lo = max(0, position + around - args.search)
            hi = min(len(out), position + around + args.search + window)
        else:
            lo, hi = max(0, position - args.max_delay), min(len(out), position + args.max_delay + window)
        reference = expected[position:position + window, 0]
        if hi - lo < window or not np.any(reference):
            return None
        corr = correlation(out[lo:hi, 0], reference)
        for j in np.argsort(corr)[::-1][:4]:
            delay = lo + int(j) - position
            if agrees(position, delay):
                return delay
        return None

    # A gap is a stretch that does not agree, or a move of the delay between
    # windows that do. Its length is what the listener loses: the frames of the
    # expected output not heard, from the first one the old delay misses to the
    # last one the new delay misses, and as many again as the new delay is
    # later (what was played in between belongs to nothing). A stretch is
    # never taken to end until a window agrees again, so a recording that goes
    # wrong for good is one gap as long as the rest of it.
    found, delays = [], []
    delay, bad_since, silent = None, None, 0
    position = start

    def close_gap(first_wrong, last_wrong, before, after, at):
        found.append((at, max(0, last_wrong - first_wrong) + max(0, after - before), before, after))

    while position <= end:
        if not np.any(expected[position:position + window]):
            silent += 1
            position += window
            continue
        # After a stretch that agreed nowhere near the last delay, the next
        # delay may lie anywhere: search the whole range again.
        d = find_delay(position, delay if bad_since is None else None)
        if d is None:
            if bad_since is None:
                first = position
                if delay is not None:
                    first += int(np.argmax(wrong(position, delay, window)))
                bad_since = first
        else:
            if bad_since is not None:
                before = delay if delay is not None else d
                # The last frame the new delay misses: the search may have
                # found that delay a window or more after it already held.
                misses = wrong(bad_since, d, position - bad_since)
                last = bad_since + (len(misses) - int(np.argmax(misses[::-1])) if np.any(misses) else 0)
                close_gap(bad_since, last, before, d, bad_since)
                bad_since = None
            elif delay is not None and d != delay:
                close_gap(position, position, delay, d, position)
            delay = d
            delays.append(d)
        position += window
    if bad_since is not None:
        close_gap(bad_since, end + window, 0, 0, bad_since)
    return found, delays, (end - start) // window + 1 - silent


def gaps(args):
    expected, out, rate = read_pair(args.expected, args.recording)
    longest = int(round((args.max_stretch + max(0.0, args.machine_stall)) * rate))
    if args.machine_stall > 0:
        print(f"the machine stopped for up to {args.machine_stall * 1000:.1f} ms meanwhile")
    found_all, delays, checked = find_gaps(expected, out, rate, args)

    stops = machine_stops(args.machine_stalls) if args.machine_stalls else []

    def excused_by_stop(at, delay, length):
        """The stop of the whole machine that explains this gap, if one does:
        one noted where the gap lies in the recording, and the gap no longer
        than the tolerated stretch and that stop. The recording starts up to
        a few tenths of a second after --recorded-from (its program has to
        connect), so the gap may lie that much later than it seems to."""
        if not stops or args.recorded_from is None:
            return None
        when = args.recorded_from + (at + max(0, delay)) / rate
        for woke, late in stops:
            if woke - late - 0.4 <= when <= woke + 0.1 and length <= int(round((args.max_stretch + late) * rate)):
                return late
        return None

    # What reached the node under test, recorded at its input against the
    # signal it was sent: a gap there is the sender's, and the output can
    # only carry it on, lengthened by what the node makes of a hole (a room
    # rings on). Both files run on the signal's time line.
    upstream = []
    if args.upstream:
        signal, received, upstream_rate = read_pair(args.upstream[0], args.upstream[1])
        if upstream_rate != rate:
            fail("the upstream recording's rate differs from the expected output's")
        upstream, _, _ = find_gaps(signal, received, rate, args)
        for at, length, _, _ in upstream:
            print(f"the input already had a gap at {at / rate:.3f} s: {length / rate * 1000:.1f} ms")
    window = int(args.window * rate)
    stretch = int(round(args.max_stretch * rate))

    def excused_upstream(at, length):
        return any(up_at - window <= at <= up_at + up_length + window and length <= up_length + stretch
                   for up_at, up_length, _, _ in upstream)

    found, stretches, excused = [], [], 0
    for at, length, before, after in found_all:
        stop = excused_by_stop(at, before, length)
        inherited = stop is None and excused_upstream(at, length)
        if stop is None and not inherited:
            found.append(at)
            stretches.append(length)
        else:
            excused += 1
        print(f"gap at {at / rate:.3f} s: {length / rate * 1000:.1f} ms"
              + (f", the delay moves from {before} to {after} frames" if after != before else "")
              + (f"; the machine itself stopped {stop * 1000:.1f} ms then" if stop is not None else "")
              + ("; the input already had it" if inherited else ""))
    if excused:
        print(f"{excused} gap(s) where the machine itself stopped or the input already had one, not counted")
    print(f"{len(found)} gap(s) in {checked} windows of {args.window:.3f} s"
          + (f", the longest {max(stretches) / rate * 1000:.1f} ms" if stretches else "")
          + (f", delays {min(delays)} to {max(delays)} frames" if delays else ""))
    if not delays:
        fail("the recording agrees with the expected output nowhere")
    if len(found) > args.max_gaps:
        fail(f"{len(found)} gap(s), more than {args.max_gaps}")
    if found and max(stretches) > longest:
        fail(f"a gap of {max(stretches) / rate * 1000:.1f} ms, longer than {longest / rate * 1000:.0f} ms")


# How late the watcher must wake for a stop of the machine to be noted with
# its time: more than a scheduler's ordinary delay, less than a graph cycle.
STOP_NOTED = 0.004


def machine_stops(path):
    """The stops watch-stalls noted: (wall-clock time it woke, seconds late)."""
    stops = []
    with open(path) as f:
        for line in f.read().split("\n")[1:]:
            fields = line.split()
            if len(fields) == 2:
                stops.append((float(fields[0]), float(fields[1])))
    return stops


def watch_stalls(args):
    import os
    import signal
    priority = "ordinary priority"
    # Above every thread of the servers and the engine: only the machine
    # itself (its kernel, or the host of a virtual machine) can hold it up.
    for level in (os.sched_get_priority_max(os.SCHED_FIFO), 20, 1):
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(level))
            priority = f"real-time priority {level}"
            break
        except (PermissionError, OSError):
            pass
    done = threading.Event()
    for each in (signal.SIGINT, signal.SIGTERM):
        signal.signal(each, lambda *_: done.set())
    step, worst, stops = 0.005, 0.0, []
    while not done.is_set():
        before = time.monotonic()
        time.sleep(step)
        late = time.monotonic() - before - step
        worst = max(worst, late)
        if late >= STOP_NOTED:
            stops.append((time.time(), late))
    with open(args.output, "w") as out:
        out.write(f"{worst:.4f}\n")
        for woke, late in stops:
            out.write(f"{woke:.4f} {late:.4f}\n")
    print(f"watch-stalls ({priority}): woke at most {worst * 1000:.1f} ms late, "
          f"{len(stops)} time(s) {STOP_NOTED * 1000:.0f} ms or more")


def join(args):
    channels, rates = [], set()
    for name in args.inputs:
        data, rate = sf.read(name, dtype="float32", always_2d=True)
        if data.shape[1] != 1:
            fail(f"{name} has {data.shape[1]} channels, not one")
        channels.append(data[:, 0])
        rates.add(rate)
    if len(rates) != 1 or len({len(c) for c in channels}) != 1:
        fail("the files to join differ in sample rate or length")
    sf.write(args.output, np.stack(channels, axis=1), rates.pop(), subtype="FLOAT")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)

    p = sub.add_parser("signal", help="write the test signal")
    p.add_argument("output")
    p.add_argument("--seconds", type=float, default=2.0)
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--channels", type=int, default=2)
    p.set_defaults(run=make_signal)

    p = sub.add_parser("playrec", help="play a file into JACK ports and record others")
    p.add_argument("--input", required=True)
    p.add_argument("--output", required=True)
    p.add_argument("--play-to", action="append", required=True, metavar="PORT")
    p.add_argument("--record", action="append", required=True, metavar="PORT")
    p.add_argument("--tail", type=float, default=0.5,
                   help="seconds recorded after the signal ends")
    p.add_argument("--settle", type=float, default=0.0,
                   help="seconds of silence played between connecting and the signal")
    p.add_argument("--wait", type=float, default=30.0,
                   help="seconds to wait for the ports to appear and the run to end")
    p.set_defaults(run=playrec)

    p = sub.add_parser("compare", help="check a recording against the signal")
    p.add_argument("reference")
    p.add_argument("recording")
    p.add_argument("--max-delay", type=int, default=48000)
    p.add_argument("--expect-delay", type=int, default=None,
                   help="also require exactly this delay in frames")
    p.add_argument("--tolerance", type=float, default=0.0,
                   help="largest allowed difference per sample")
    p.set_defaults(run=compare)

    def against_recording(name, first, help_text, run):
        """A check of a recording against another file, after a settling time."""
        p = sub.add_parser(name, help=help_text)
        p.add_argument(first)
        p.add_argument("recording")
        p.add_argument("--settle", type=float, default=0.0,
                       help="seconds at the start not looked at")
        p.add_argument("--max-delay", type=int, default=4800)
        p.set_defaults(run=run)
        return p

    p = against_recording("match", "expected", "check a recording against an expected output", match)
    p.add_argument("--min-match", type=float, default=1.0,
                   help="seconds at the end that must agree")
    p.add_argument("--tolerance", type=float, default=1e-4,
                   help="largest allowed difference per sample, relative to the expected peak")

    p = against_recording("differs", "signal", "check that a recording is not the signal itself", differs)
    p.add_argument("--min-residual", type=float, default=0.1,
                   help="least share of the recording's energy that the signal must leave unexplained")

    p = against_recording("gaps", "expected", "count the discontinuities of a recording against an expected output", gaps)
    p.add_argument("--window", type=float, default=0.1, help="seconds per window")
    p.add_argument("--search", type=int, default=4800,
                   help="frames around the last delay searched for the next")
    p.add_argument("--tolerance", type=float, default=1e-4,
                   help="largest allowed difference per sample, relative to the expected peak")
    p.add_argument("--max-gaps", type=int, default=0)
    p.add_argument("--machine-stall", type=float, default=0.0,
                   help="seconds the machine was seen stopped (watch-stalls), added to --max-stretch")
    p.add_argument("--machine-stalls", default=None, metavar="FILE",
                   help="what watch-stalls wrote: a gap where the machine itself stopped is not counted")
    p.add_argument("--recorded-from", type=float, default=None, metavar="T",
                   help="wall-clock time (seconds since the epoch) the recording was started at")
    p.add_argument("--max-stretch", type=float, default=0.15,
                   help="seconds the longest of the gaps allowed may last")
    p.add_argument("--upstream", nargs=2, default=None, metavar=("SIGNAL", "RECEIVED"),
                   help="the signal sent and what the node under test received of it: "
                        "a gap the input already had is not counted")

    p = sub.add_parser("watch-stalls", help="measure how long the machine stops, until told to end")
    p.add_argument("output")
    p.set_defaults(run=watch_stalls)

    p = sub.add_parser("join", help="make one multichannel file of mono files")
    p.add_argument("output")
    p.add_argument("inputs", nargs="+")
    p.set_defaults(run=join)

    args = parser.parse_args(argv)
    args.run(args)


if __name__ == "__main__":
    main()
