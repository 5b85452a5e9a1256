#!/usr/bin/python3
"""Plot the filter bank of every engine rate from `zvk-bank --all` JSON.

usage: plot_bank.py BANK.json|- OUT.png

Each band is a cascade of transposed direct form II sections
[b0, c1, b1, c2, b2] with the feedback stored negated, so a section is
H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 - c1 z^-1 - c2 z^-2).
"""
import argparse
import json
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def band_response(sections, frequencies, rate):
    z1 = np.exp(-2j * np.pi * frequencies / rate)
    response = np.ones_like(z1)
    for b0, c1, b1, c2, b2 in sections:
        response *= (b0 + b1 * z1 + b2 * z1 * z1) / (1 - c1 * z1 - c2 * z1 * z1)
    return response


def db(response):
    return 20 * np.log10(np.maximum(np.abs(response), 1e-12))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bank", help="JSON from zvk-bank --all, or - for stdin")
    parser.add_argument("output")
    args = parser.parse_args()
    data = json.load(sys.stdin if args.bank == "-" else open(args.bank))
    banks = data if isinstance(data, list) else [data]

    columns = 2 if len(banks) > 1 else 1
    rows = math.ceil(len(banks) / columns)
    fig, axes = plt.subplots(rows, columns, figsize=(7 * columns, 3.2 * rows), squeeze=False)
    colors = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for index, bank in enumerate(banks):
        ax = axes[index // columns][index % columns]
        rate = bank["rate"]
        f = np.geomspace(10, rate / 2 * 0.999, 2000)
        total = np.zeros_like(f, dtype=complex)
        extra = None
        for band, sections in enumerate(bank["bands"]):
            if not sections:
                continue
            h = band_response(sections, f, rate)
            style = "--" if band == 6 else "-"
            ax.semilogx(f, db(h), style, color=colors[band % len(colors)], lw=0.9,
                        label=f"band {band}" + (" (extra)" if band == 6 else ""))
            if band < 6:
                total += h
            else:
                extra = h
        ax.semilogx(f, db(total), color="black", lw=1.4, label="sum of bands 0-5")
        if extra is not None:
            ax.semilogx(f, db(total + extra), ":", color="black", lw=1.2,
                        label="sum with band 6")
        ax.set_title(f"{rate} Hz", fontsize="medium")
        ax.set_ylim(-50, 6)
        ax.set_xlim(10, rate / 2)
        ax.grid(alpha=0.3, which="both")
        ax.set_ylabel("dB")
        if index // columns == rows - 1:
            ax.set_xlabel("frequency (Hz)")
    for index in range(len(banks), rows * columns):
        axes[index // columns][index % columns].axis("off")
    # The last (highest) rate has every band, band 6 included.
    last = len(banks) - 1
    axes[last // columns][last % columns].legend(fontsize="x-small", ncol=3, loc="lower center")
    fig.suptitle("Filter bank: band and summed responses at the eight engine rates")
    fig.tight_layout()
    fig.savefig(args.output, dpi=100)


if __name__ == "__main__":
    main()
