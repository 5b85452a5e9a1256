#!/usr/bin/python3
"""Measures what each factory preset does, through zvk-process.

Two scenes at 48000 Hz, each 24 s in six 4 s steps of the reference level
(off, -40, -30, -20, -12, -6 dBFS RMS), the primary steady:
  speech: a speech-like primary (140 Hz harmonics at syllable rate, -26 dBFS
          RMS) against broadband room noise;
  car:    a music-like primary (a chord with harmonics, -20 dBFS RMS) against
          engine and road rumble (noise below 150 Hz with a 45 Hz hum).
For each preset and scene, per step: the mean lift (output minus primary,
dB, from --trace), the mean mix curve (how much of the band levelling is
applied) and the output level. Each preset is zvk-process --preset, which
sets every control as the plugins do when they load it (host/presets.h).

usage: measure_presets.py ZVK_PROCESS WORK_DIR
"""
import subprocess
import sys
import wave

import numpy as np

RATE = 48000
STEP = 4 * RATE
STEPS_DB = [None, -40, -30, -20, -12, -6]

# Title and zvk-process --preset key of each preset (host/presets.h).
PRESETS = [
    ("Default", "default"),
    ("Speech over room noise", "speech"),
    ("Music in a car", "car"),
    ("Levelling only", "levelling"),
]


def rms_scale(x, dbfs):
    return x * (10 ** (dbfs / 20) / np.sqrt(np.mean(x * x)))


def scene(kind, rng):
    n = STEP * len(STEPS_DB)
    t = np.arange(n) / RATE
    if kind == "speech":
        syllables = 0.5 + 0.5 * np.sin(2 * np.pi * 4.0 * t) ** 2
        voice = sum(np.sin(2 * np.pi * 140 * h * t) / h for h in range(1, 20))
        primary = rms_scale(voice * syllables, -26)
        # Room noise: the steady hum of ventilation (60 Hz and its
        # harmonics) under a little broadband hiss.
        noise = sum(np.sin(2 * np.pi * 60 * h * t) / h for h in (1, 2, 3))
        noise = noise / np.std(noise) + 0.1 * rng.standard_normal(n)
    else:
        chord = sum(np.sin(2 * np.pi * f * h * t) / h**1.5
                    for f in (220.0, 277.2, 329.6) for h in range(1, 8))
        primary = rms_scale(chord * (0.8 + 0.2 * np.sin(2 * np.pi * 0.5 * t)), -20)
        # Engine hum (a 40 Hz firing tone and its second harmonic, slowly
        # wandering) over road rumble below about 150 Hz.
        rumble = rng.standard_normal(n)
        for _ in range(3):
            rumble = np.convolve(rumble, np.ones(48) / 48, mode="same")
        wander = 1 + 0.05 * np.sin(2 * np.pi * 0.2 * t)
        phase = 2 * np.pi * 40 * np.cumsum(wander) / RATE
        hum = np.sin(phase) + 0.5 * np.sin(2 * phase)
        noise = hum / np.std(hum) + 0.3 * rumble / np.std(rumble)
    reference = np.zeros(n)
    for i, level in enumerate(STEPS_DB):
        if level is not None:
            part = slice(i * STEP, (i + 1) * STEP)
            reference[part] = rms_scale(noise[part], level)
    return primary.astype(np.float32), reference.astype(np.float32)


def write_wav(path, reference, primary):
    frames = np.stack([reference, primary], axis=1).astype("<f4")
    # A 32-bit float WAV written by hand (the wave module writes PCM only).
    data = frames.tobytes()
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt "
    header += (16).to_bytes(4, "little") + (3).to_bytes(2, "little") + (2).to_bytes(2, "little")
    header += RATE.to_bytes(4, "little") + (RATE * 8).to_bytes(4, "little")
    header += (8).to_bytes(2, "little") + (32).to_bytes(2, "little")
    header += b"data" + len(data).to_bytes(4, "little")
    with open(path, "wb") as f:
        f.write(header + data)


def measure(zvk_process, work, kind, preset):
    trace = f"{work}/{kind}.csv"
    command = [zvk_process, "-q", "--float", "--layout", "linked", "--trace", trace,
               "--preset", preset]
    subprocess.run(command + [f"{work}/{kind}.wav", f"{work}/{kind}-out.wav"], check=True)
    rows = np.genfromtxt(trace, delimiter=",", names=True)
    per_step = []
    for i in range(len(STEPS_DB)):
        # The last 3 s of each step: the detector has settled.
        t0, t1 = i * 4 + 1, (i + 1) * 4
        part = rows[(rows["time_s"] >= t0) & (rows["time_s"] < t1)]
        gain = part["gain_db"][np.isfinite(part["gain_db"])]
        mix = part["mix_curve_mean"][np.isfinite(part["mix_curve_mean"])]
        per_step.append((np.mean(gain), np.mean(mix) * 100 if len(mix) else 0.0,
                         np.mean(part["output_dbfs"])))
    return per_step


def main():
    zvk_process, work = sys.argv[1], sys.argv[2]
    rng = np.random.default_rng(1)
    for kind in ("speech", "car"):
        primary, reference = scene(kind, rng)
        write_wav(f"{work}/{kind}.wav", reference, primary)
    steps = " ".join("off" if s is None else f"{s:>4}" for s in STEPS_DB)
    for kind in ("speech", "car"):
        print(f"{kind}: reference dBFS {steps}")
        for name, preset in PRESETS:
            cells = measure(zvk_process, work, kind, preset)
            lift = " ".join(f"{g:+5.1f}" for g, _, _ in cells)
            mix = " ".join(f"{m:4.0f}" for _, m, _ in cells)
            print(f"  {name:24} lift dB {lift} | mix % {mix}")


if __name__ == "__main__":
    main()
