#!/usr/bin/python3
"""Audio checks for the host tests: make a test signal, play it through a JACK
graph while recording, and compare a recording with the signal.

  audiocheck.py signal  OUT.wav [--seconds S] [--rate R] [--channels N]
  audiocheck.py playrec --input IN.wav --play-to PORT ... --record PORT ...
                        --output OUT.wav [--tail S] [--wait S]
  audiocheck.py compare IN.wav OUT.wav [--max-delay N] [--tolerance T]
  audiocheck.py join    OUT.wav IN1.wav IN2.wav ...   (one channel from each)

playrec runs two JACK clients in one process: a player that feeds the signal
into the ports named by --play-to (channel k to the k-th port) and a recorder
downstream of the host. Both stamp their blocks with JACK's frame time, so the
recording starts exactly at the first played frame and any delay found by
compare is the host's and the plug-in's own. Missing blocks make it fail rather
than hand over a recording with holes in it; xruns are reported.

compare holds that the whole recording equals the signal (padded with silence)
shifted by one constant delay, sample by sample, for every channel.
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


def compare(args):
    ref, ref_rate = sf.read(args.reference, dtype="float32", always_2d=True)
    out, out_rate = sf.read(args.recording, dtype="float32", always_2d=True)
    if ref_rate != out_rate:
        fail(f"sample rates differ: {ref_rate} and {out_rate}")
    if ref.shape[1] != out.shape[1]:
        fail(f"channel counts differ: {ref.shape[1]} and {out.shape[1]}")
    if not np.all(np.isfinite(out)):
        fail("the recording holds NaN or infinite samples")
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

    p = sub.add_parser("join", help="make one multichannel file of mono files")
    p.add_argument("output")
    p.add_argument("inputs", nargs="+")
    p.set_defaults(run=join)

    args = parser.parse_args(argv)
    args.run(args)


if __name__ == "__main__":
    main()
