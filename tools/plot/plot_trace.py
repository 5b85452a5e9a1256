#!/usr/bin/python3
"""Plot a zvk-process trace: levels, gain and engine state over time.

usage: plot_trace.py TRACE.csv OUT.png [--title TEXT]
"""
import argparse
import csv
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

FLOOR_DB = -90.0
GAIN_FLOOR_DB = -45.0


def read_trace(path):
    with open(path, newline="") as handle:
        rows = list(csv.DictReader(handle))
    if not rows:
        sys.exit(f"plot_trace.py: {path} holds no rows")
    columns = {name: [float(row[name]) for row in rows] for name in rows[0]}
    return columns


def floored(values):
    return [max(v, FLOOR_DB) if not math.isnan(v) else math.nan for v in values]


def to_db(values):
    return [20.0 * math.log10(v) if v > 0 else math.nan for v in values]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("trace")
    parser.add_argument("output")
    parser.add_argument("--title", default="zvk-process trace")
    args = parser.parse_args()

    c = read_trace(args.trace)
    t = c["time_s"]
    fig, (levels, gain, engine) = plt.subplots(3, 1, figsize=(11, 9), sharex=True)
    fig.suptitle(args.title)

    levels.plot(t, floored(c["reference_dbfs"]), color="tab:brown", lw=1.0,
                label="reference (steers)")
    levels.plot(t, floored(c["primary_dbfs"]), color="tab:blue", lw=0.8, label="primary in")
    levels.plot(t, floored(c["output_dbfs"]), color="tab:green", lw=0.8, alpha=0.85,
                label="output")
    levels.set_ylabel("RMS per buffer (dBFS)")
    levels.set_ylim(FLOOR_DB, 6)
    levels.grid(alpha=0.3)
    levels.legend(loc="lower left", fontsize="small")

    # Around syllable edges the buffer ratio is dominated by filter ringing
    # over near-silence; show the effective gain where the primary speaks.
    effective = [g if p > GAIN_FLOOR_DB else math.nan
                 for g, p in zip(c["gain_db"], c["primary_dbfs"])]
    gain.plot(t, effective, color="tab:green", lw=0.6, alpha=0.6,
              label=f"effective gain (output / primary, primary above {GAIN_FLOOR_DB:g} dBFS)")
    gain.plot(t, to_db(c["gain_curve_mean"]), color="black", lw=1.2,
              label="gain curve (mean of last block)")
    gain.set_ylabel("gain (dB)")
    gain.grid(alpha=0.3)
    mix = gain.twinx()
    mix.plot(t, c["mix_curve_mean"], color="tab:purple", lw=1.0, label="mix curve")
    mix.set_ylim(-0.05, 1.05)
    mix.set_ylabel("mix curve")
    lines = gain.get_lines() + mix.get_lines()
    gain.legend(lines, [line.get_label() for line in lines], loc="upper right", fontsize="small")

    for band in range(6):
        engine.plot(t, c[f"band_gain_{band}"], lw=0.9, label=f"band {band}")
    engine.set_ylabel("band gain")
    engine.set_xlabel("time (s)")
    engine.grid(alpha=0.3)
    state = engine.twinx()
    state.step(t, c["gain_state"], where="post", color="grey", lw=0.8, alpha=0.7,
               label="gain state")
    state.set_ylim(-0.5, 8.5)
    state.set_ylabel("gain state")
    lines = engine.get_lines() + state.get_lines()
    engine.legend(lines, [line.get_label() for line in lines], loc="upper left",
                  fontsize="x-small", ncol=4)

    fig.tight_layout()
    fig.savefig(args.output, dpi=110)


if __name__ == "__main__":
    main()
