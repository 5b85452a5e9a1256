"""Reads the zvk-live tests' recordings: channels 0 and 1 what reached the
speakers, channel 2 the microphone. Compares them with what zvk-process
makes of each programme channel against silence.

  live_analyse.py same REC EXP_L EXP_R
      the recording, from the programme's first sample on, is bit for bit
      the expected pair.
  live_analyse.py lift REC EXP_L EXP_R MIN_DB RELEASE_S [MAX_DB]
      while the microphone is loud (after the first 1.5 s of it) each
      channel is lifted by MIN_DB or more on average (and by no more than
      MAX_DB in any window), and within RELEASE_S after the microphone has
      gone quiet the lift is below 1 dB and stays there.
  live_analyse.py phases REC EXP_L EXP_R START:END:MIN:MAX...
      between START and END seconds from the programme's first sample the
      mean lift of each channel lies within MIN..MAX dB.
Prints what it measured; exits 1 on a failed check.
"""
import sys
import warnings

import numpy as np
import scipy.io.wavfile as wavfile

warnings.simplefilter("ignore")  # pw-record's WAV header has a chunk scipy does not know
RATE = 48000
WINDOW = RATE // 4


def read(path):
    return wavfile.read(path)[1].astype(np.float32)


def first_sound(x):
    nz = np.flatnonzero(np.abs(x) > 0)
    if len(nz) == 0:
        sys.exit("FAIL: silent signal")
    return int(nz[0])


def aligned(rec, exp_l, exp_r):
    """The recorded pair cut to the expected signals' timing."""
    offset = first_sound(rec[:, 0]) - first_sound(exp_l)
    if offset < 0:
        sys.exit("FAIL: the recording starts before the programme")
    n = min(len(exp_l), len(rec) - offset)
    return rec[offset:offset + n, :2], np.stack([exp_l[:n], exp_r[:n]], axis=1), offset


def same(rec_path, l_path, r_path):
    rec, exp, offset = aligned(read(rec_path), read(l_path), read(r_path))
    # The tail may be cut by the end of the recording or the player.
    n = len(exp) - RATE // 2
    differ = np.flatnonzero(np.any(rec[:n].view(np.uint32) != exp[:n].view(np.uint32), axis=1))
    print(f"offset {offset} frames, {n} frames compared, {len(differ)} differ")
    if len(differ):
        k = differ[0]
        print(f"FAIL: first difference at frame {k}: {rec[k]} against {exp[k]}")
        return 1
    return 0


def levels_db(x):
    n = len(x) // WINDOW
    e = (x[:n * WINDOW].astype(np.float64) ** 2).reshape(n, WINDOW, -1).mean(axis=1)
    return 10 * np.log10(np.maximum(e, 1e-20))


MAX_LAG = RATE // 2


def window_lifts(rec, exp):
    """Lift of each channel per window, in dB. The graph may stall for a
    moment while devices come and go, which shifts the rest of the
    recording against the programme; each window is therefore measured
    against the stretch of the expected signal it matches best, up to half a
    second from the start's alignment."""
    n = len(rec) // WINDOW
    padded = np.concatenate([np.zeros((MAX_LAG, 2), np.float32), exp,
                             np.zeros((MAX_LAG + WINDOW, 2), np.float32)])
    size = 1 << int(np.ceil(np.log2(WINDOW + 2 * MAX_LAG)))
    gains = np.zeros((n, 2))
    loud = (exp[:, 0].astype(np.float64) ** 2).mean() / 100  # 20 dB below the mean
    lag = MAX_LAG  # the alignment of the start, carried through quiet windows
    for w in range(n):
        seg = rec[w * WINDOW:(w + 1) * WINDOW].astype(np.float64)
        ref = padded[w * WINDOW:w * WINDOW + WINDOW + 2 * MAX_LAG].astype(np.float64)
        if (seg[:, 0] ** 2).mean() > loud:
            corr = np.fft.irfft(np.fft.rfft(ref[:, 0], size) *
                                np.conj(np.fft.rfft(seg[:, 0], size)), size)[:2 * MAX_LAG + 1]
            # The stretch matched moves by at most 0.1 s from one window to
            # the next: a pause cannot throw it elsewhere.
            near = slice(max(0, lag - RATE // 10), min(len(corr), lag + RATE // 10 + 1))
            lag = near.start + int(np.argmax(corr[near]))
        match = ref[lag:lag + WINDOW]
        e_rec = (seg ** 2).mean(axis=0)
        e_exp = (match ** 2).mean(axis=0)
        gains[w] = 10 * np.log10(np.maximum(e_rec, 1e-20) / np.maximum(e_exp, 1e-20))
    return gains


def lift(rec_path, l_path, r_path, min_db, release_s, max_db=None):
    raw = read(rec_path)
    rec, exp, offset = aligned(raw, read(l_path), read(r_path))
    mic = levels_db(raw[offset:offset + len(rec), 2:3])[:, 0]
    gain = window_lifts(rec, exp)
    loud = mic > mic.min() + 15
    if not loud.any():
        print("FAIL: the microphone never got loud")
        return 1
    on = int(np.flatnonzero(loud)[0])
    off = int(np.flatnonzero(loud)[-1]) + 1
    settle = on + int(1.5 * RATE / WINDOW)
    print(f"microphone loud from {on * WINDOW / RATE:.2f} s to {off * WINDOW / RATE:.2f} s")
    for c, name in enumerate(["left", "right"]):
        print(f"{name} lift per {WINDOW / RATE:.2f} s:", " ".join(f"{g:+.1f}" for g in gain[:, c]))
    failed = 0
    held = gain[settle:off].mean(axis=0)
    print(f"mean lift while loud: {held[0]:+.2f} / {held[1]:+.2f} dB")
    if settle >= off or (held < min_db).any():
        print(f"FAIL: the lift while loud is below {min_db} dB")
        failed = 1
    if max_db is not None and gain[on:].max() > max_db:
        print(f"FAIL: a window is lifted by more than {max_db} dB")
        failed = 1
    after = gain[off:]
    high = np.flatnonzero(np.any(after >= 1.0, axis=1))
    back = (high[-1] + 1 if len(high) else 0) * WINDOW / RATE
    print(f"back below 1 dB {back:.2f} s after the microphone went quiet")
    if len(after) - (high[-1] + 1 if len(high) else 0) < 4:
        print("FAIL: the recording ends before the lift has settled")
        failed = 1
    if back > release_s:
        print(f"FAIL: the lift takes longer than {release_s} s to fall back")
        failed = 1
    return failed


def phases(rec_path, l_path, r_path, *phase_args):
    rec, exp, _ = aligned(read(rec_path), read(l_path), read(r_path))
    gain = window_lifts(rec, exp)
    for c, name in enumerate(["left", "right"]):
        print(f"{name} lift per {WINDOW / RATE:.2f} s:", " ".join(f"{g:+.1f}" for g in gain[:, c]))
    failed = 0
    for phase in phase_args:
        start, end, low, high = (float(v) for v in phase.split(":"))
        window = gain[int(start * RATE / WINDOW):int(end * RATE / WINDOW)]
        if len(window) == 0:
            print(f"FAIL: the recording does not reach {start} s")
            failed = 1
            continue
        mean = window.mean(axis=0)
        print(f"{start:.1f} to {end:.1f} s: {mean[0]:+.2f} / {mean[1]:+.2f} dB")
        if (mean < low).any() or (mean > high).any():
            print(f"FAIL: not within {low:+.1f}..{high:+.1f} dB")
            failed = 1
    return failed


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "same":
        sys.exit(same(*args))
    if command == "lift":
        sys.exit(lift(args[0], args[1], args[2], float(args[3]), float(args[4]),
                      float(args[5]) if len(args) > 5 else None))
    if command == "phases":
        sys.exit(phases(*args))
    sys.exit(f"unknown command {command}")
