#!/usr/bin/python3
"""Plot a zvk-process trace: levels, gain and engine state over time.

usage: plot_trace.py TRACE.csv|- OUT.png|- [--title TEXT] [--bank BANK]

The trace is read in chunks and reduced to the minimum and maximum of every
pixel column as it is read, so a trace of hours plots in seconds with little
memory. BANK is the JSON of `zvk-bank RATE` (inline or a file); with it the
bands are labelled with their frequency ranges.
"""
import argparse
import io
import itertools
import json
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

FLOOR_DB = -90.0        # levels below are drawn at the floor
GAIN_FLOOR_DB = -45.0   # effective gain only where the primary is above this
BAND_FLOOR_DB = -40.0
COLUMNS = 1000          # pixel columns of the time axis (figure width x dpi x axes share)
CHUNK_ROWS = 65536
# How much each gain state cuts the reference's drive of the detector; in
# state 8 a fluctuating reference (the hold) is divided by reference-divisor too.
STATE_NAMES = ["0 full drive"] + [f"{k} cut {2 * k} dB" for k in range(1, 9)]
STATE_NAMES[8] += " (hold: / divisor)"


def open_binary(path):
    return os.fdopen(os.dup(0), "rb") if path == "-" else open(path, "rb")


def last_time(handle):
    """Start time of the last row, from the end of a seekable file."""
    size = handle.seek(0, io.SEEK_END)
    handle.seek(max(0, size - 8192))
    lines = [line for line in handle.read().splitlines() if line.strip()]
    handle.seek(0)
    try:
        return float(lines[-1].split(b",")[0])
    except (IndexError, ValueError):
        return 0.0


class Reducer:
    """Minimum and maximum of each series per pixel column."""

    def __init__(self, columns, duration):
        self.columns = columns
        self.duration = duration if duration > 0 else 1.0
        self.low = {}
        self.high = {}
        self.rows = 0

    def add(self, t, series):
        self.rows += len(t)
        col = np.clip((t / self.duration * self.columns).astype(np.int64), 0, self.columns - 1)
        starts = np.concatenate(([0], np.flatnonzero(np.diff(col)) + 1))
        keys = col[starts]
        for name, values in series.items():
            if name not in self.low:
                self.low[name] = np.full(self.columns, np.nan)
                self.high[name] = np.full(self.columns, np.nan)
            lo = np.fmin.reduceat(values, starts)
            hi = np.fmax.reduceat(values, starts)
            self.low[name][keys] = np.fmin(self.low[name][keys], lo)
            self.high[name][keys] = np.fmax(self.high[name][keys], hi)

    def envelope(self, name):
        """x and y of a line through each column's minimum and maximum; a
        column without values breaks the line."""
        lo, hi = self.low[name], self.high[name]
        x = (np.arange(self.columns) + 0.5) * self.duration / self.columns
        return np.repeat(x, 2), np.column_stack((lo, hi)).ravel()

    def has_values(self, name):
        return name in self.high and np.any(np.isfinite(self.high[name]))


def to_db(values, floor):
    with np.errstate(divide="ignore", invalid="ignore"):
        db = 20.0 * np.log10(values)
    return np.where(np.isnan(values), np.nan, np.maximum(db, floor))


def read_trace(path):
    handle = open_binary(path)
    if handle.seekable():
        duration = last_time(handle)
        text = io.TextIOWrapper(handle, newline="")
    else:
        content = handle.read().decode()
        text = io.StringIO(content)
        duration = float(content.strip().splitlines()[-1].split(",")[0])
    header = text.readline().strip().split(",")
    index = {name: i for i, name in enumerate(header)}
    reducer = None
    while True:
        lines = list(itertools.islice(text, CHUNK_ROWS))
        if not lines:
            break
        data = np.loadtxt(lines, delimiter=",", ndmin=2)
        column = lambda name: data[:, index[name]]  # noqa: E731
        t = column("time_s")
        if reducer is None:
            # The last row starts one buffer before the end. No more columns
            # than rows, so that every column holds a row.
            step = t[1] - t[0] if len(t) > 1 else 0.0
            rows = int((duration + step) / step) if step > 0 else 1
            reducer = Reducer(max(1, min(COLUMNS, rows)), duration + step)
        primary = np.maximum(column("primary_dbfs"), FLOOR_DB)
        series = {
            "primary": primary,
            "reference": np.maximum(column("reference_dbfs"), FLOOR_DB),
            "output": np.maximum(column("output_dbfs"), FLOOR_DB),
            # Around syllable edges the buffer ratio is dominated by filter
            # ringing over near-silence: only where the primary speaks.
            "effective": np.where(primary > GAIN_FLOOR_DB, column("gain_db"), np.nan),
            "gain_curve": to_db(column("gain_curve_mean"), -40.0),
            "mix": column("mix_curve_mean"),
            "state": np.where(column("gain_state") >= 0, column("gain_state"), np.nan),
        }
        for band in range(6):
            series[f"band{band}"] = to_db(column(f"band_gain_{band}"), BAND_FLOOR_DB)
        reducer.add(t, series)
    if reducer is None:
        sys.exit(f"plot_trace.py: {path} holds no rows")
    return reducer


def format_hz(hz):
    return f"{hz / 1000:.1f} kHz" if hz >= 1000 else f"{hz:.0f} Hz"


def band_labels(bank_text):
    """'band k, LOW-HIGH' from each band's -3 dB edges, or plain 'band k'."""
    labels = [f"band {band}" for band in range(6)]
    if not bank_text:
        return labels
    bank = json.loads(bank_text) if bank_text.lstrip().startswith("{") else json.load(
        open(bank_text))
    rate = bank["rate"]
    f = np.geomspace(10, rate / 2, 6000)
    z1 = np.exp(-2j * np.pi * f / rate)
    for band, sections in enumerate(bank["bands"][:6]):
        if not sections:
            continue
        h = np.ones_like(z1)
        for b0, c1, b1, c2, b2 in sections:
            h *= (b0 + b1 * z1 + b2 * z1 * z1) / (1 - c1 * z1 - c2 * z1 * z1)
        db = 20 * np.log10(np.maximum(np.abs(h), 1e-12))
        inside = np.flatnonzero(db >= db.max() - 3.0)
        labels[band] = f"band {band}, {format_hz(f[inside[0]])} - {format_hz(f[inside[-1]])}"
    return labels


def legend_outside(ax):
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small", frameon=False,
              borderaxespad=0.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("trace", help="trace CSV of zvk-process --trace, or - for stdin")
    parser.add_argument("output", help="PNG to write, or - for stdout")
    parser.add_argument("--title", default="zvk-process trace")
    parser.add_argument("--bank", default="", help="zvk-bank JSON, inline or a file")
    args = parser.parse_args()

    r = read_trace(args.trace)
    fig, axes = plt.subplots(5, 1, figsize=(14, 12), sharex=True,
                             gridspec_kw={"height_ratios": [3, 2, 1.3, 2.5, 1.8]})
    levels, gain, mix, bands, state = axes
    # The title holds a file name: drawn as it is, "$" and all, not as maths.
    fig.suptitle(args.title, parse_math=False)
    # Room on the left for the gain states' tick labels and the label beside
    # them, the widest on the figure.
    fig.subplots_adjust(left=0.17, right=0.79, top=0.95, bottom=0.05, hspace=0.18)

    def draw(ax, name, **style):
        x, y = r.envelope(name)
        ax.plot(x, y, **style)

    if r.has_values("reference") and np.nanmax(r.high["reference"]) > FLOOR_DB:
        draw(levels, "reference", color="tab:brown", lw=0.8, label="reference (steers)")
    draw(levels, "primary", color="tab:blue", lw=0.6, label="primary in")
    draw(levels, "output", color="tab:green", lw=0.6, alpha=0.85, label="output")
    levels.set_ylabel("RMS per buffer\n(dBFS)")
    levels.set_ylim(FLOOR_DB, 6)
    legend_outside(levels)

    if r.has_values("effective"):
        draw(gain, "effective", color="tab:green", lw=0.5, alpha=0.6,
             label=f"effective gain\n(output / primary,\nprimary above {GAIN_FLOOR_DB:g} dBFS)")
    if r.has_values("gain_curve"):
        draw(gain, "gain_curve", color="black", lw=1.0, label="gain curve\n(mean of last block)")
    gain.set_ylabel("gain (dB)")
    legend_outside(gain)

    if r.has_values("mix"):
        draw(mix, "mix", color="tab:purple", lw=0.8, label="mix curve\n(0 no levelling,\n1 full)")
    mix.set_ylim(-0.05, 1.05)
    mix.set_ylabel("mix curve")
    legend_outside(mix)

    colors = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for band, label in enumerate(band_labels(args.bank)):
        draw(bands, f"band{band}", color=colors[band], lw=0.7, label=label)
    bands.set_ylabel("band gain (dB)")
    legend_outside(bands)

    if r.has_values("state"):
        draw(state, "state", color="tab:grey", lw=0.8)
    state.set_ylim(-0.5, 8.5)
    state.set_yticks(range(9))
    state.set_yticklabels(STATE_NAMES, fontsize="x-small")
    state.set_ylabel("gain state\n(reference drive)")
    state.set_xlabel("time (s)")

    for ax in axes:
        ax.grid(alpha=0.3)
        ax.set_xlim(0, r.duration)
    fig.align_ylabels(axes)
    out = sys.stdout.buffer if args.output == "-" else args.output
    fig.savefig(out, dpi=100, format="png")


if __name__ == "__main__":
    main()
