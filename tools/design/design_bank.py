#!/usr/bin/python3
"""Design the engine's filter bank and analysis filters; write the tables.

usage: design_bank.py [--check] [--out DIR]

Writes engine/tables/rate_tables_banks.h (the seven BandTables of each of
the eight rates), engine/tables/rate_tables_filters.h (the analysis
high-pass and reference low-pass of each rate) and
engine/tables/rate_tables_rates.h (each rate's RateTables record with its
time constants, smoothing pairs and lag count). With --check nothing is
written; the script only verifies that the files in the tree are the ones
it would write.

Before it designs anything it regenerates every band of 48000, 44100 and
8000 Hz with the same procedure and stops unless all of them match the
anchor rows below bit for bit. The anchor rows are written into the
tables with the spelling they have here.

Procedure for one band (double precision, rounded once to float32 at the
end):
  1. Prototype: second-order elliptic low-pass, 0 dB peak, passband ripple
     0.5 dB (bands 1..5) or 0.7 dB (band 0 and the top band), stop band
     30 dB below the peak.
  2. Pre-warp the equiripple edges, W = 2 fs tan(pi f / fs); low-pass to
     band-pass (centre sqrt(W1 W2), width W2 - W1), or to high-pass at W
     for the top band; bilinear transform at fs.
  3. Section 2 takes the pole pair nearest the unit circle and the zero
     pair nearest those poles (numerator {1, b1, 1}); section 1 the other
     pairs and all of the gain.
  4. Gain times 1.06 (bands 1..5) or 1.12 (band 0, top band); section 1's
     numerator negated for bands 1, 3 and 5.

Regular bands 1..5 at rate R and band k+1 at 2R are the same digital
filter (the pre-warped edges and fs scale together exactly), up to the sign
of section 1's numerator. The script therefore keys every regular band by
its rate family (8000, 11025 or 24000 Hz times a power of two) and its
octave, takes the anchor row wherever one exists and designs a key only
once. Band 4 at 8000 Hz (upper edge moved to 3000/1.12 Hz by the nearby
Nyquist frequency) is not a regular band and serves no other rate.

Chosen edges of the designed bands, and why:
  * Regular bands 1..5: f1 = 224 * 2^(k-1) Hz, f2 = (400 / 1.12) * 2^(k-1)
    Hz, the edges of every anchor row; the passbands are meant to be the
    same at every rate.
  * Band 0 at 11025, 16000, 22050, 24000 and 32000 Hz: f1 = 50 Hz,
    f2 = 200 / 1.24 Hz, the edges used at 48000 and 8000 Hz, the two rates
    that bracket the designed ones. Their upper -3 dB edge (relative to the
    passband peak) comes out at 186.7 Hz, inside the 174..187 Hz the bank
    must meet. (44100 Hz uses 200 / 1.26 for 183.4 Hz.)
  * Top band (band 6, or band 5 at 11025 Hz): the passband edge is the
    whole number of Hz whose -3 dB edge (relative to the passband peak)
    lies nearest the target of the rate: 3309 Hz at 11025, 6300 Hz at
    16000, 6800 Hz at 22050 and 24000, 7200 Hz at 32000 Hz. Whole Hz, as
    at the anchor rates (8704, 8640, 3180 Hz). The edges found are
    listed in TOP_EDGE and checked against a fresh search on every run.
"""
import argparse
import math
import os
import sys
from fractions import Fraction

try:
    import numpy as np
    from scipy import optimize, signal
except ImportError as missing:
    # 77: the exit code ctest counts as a skipped test.
    print(f"design_bank.py needs numpy and scipy (Debian: python3-scipy): {missing}",
          file=sys.stderr)
    sys.exit(77)

RATES = [8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000]
FAMILY = {8000: (8000, 0), 16000: (8000, 1), 32000: (8000, 2),
          11025: (11025, 0), 22050: (11025, 1), 44100: (11025, 2),
          24000: (24000, 0), 48000: (24000, 1)}
# Sections of band 5 and band 6 per rate; bands 0..4 have two.
BAND5_SECTIONS = {r: (1 if r in (8000, 11025) else 2) for r in RATES}
BAND6_SECTIONS = {r: (0 if r in (8000, 11025) else 1) for r in RATES}

# Anchor rows: the bands of 48000, 44100 and 8000 Hz as the engine was first
# built with them, rate, band, section, b0, c1, b1, c2, b2. The procedure
# must reproduce every one bit for bit before it designs anything else.
ANCHOR_ROWS = """
48000 0 1 0.035169516 1.9857982 -0.070044205 -0.9862497 0.035169516
48000 0 2 1 1.9957582 -1.9999977 -0.99580014 1
48000 1 1 -0.033227045 1.9828172 0.06590702 -0.9850198 -0.033227045
48000 1 2 1 1.9898778 -1.9998863 -0.9907204 1
48000 2 1 0.033160746 1.9615344 -0.06415998 -0.97027487 0.033160746
48000 2 2 1 1.978168 -1.9995455 -0.9815218 1
48000 3 1 -0.03367656 1.9071422 0.05891912 -0.9415176 -0.03367656
48000 3 2 1 1.9500654 -1.9981856 -0.9633456 1
48000 4 1 0.03709041 1.7546264 -0.042102147 -0.887095 0.03709041
48000 4 2 1 1.8757577 -1.9928062 -0.9277278 1
48000 5 1 -0.051938172 1.3061374 -0.011883732 -0.79161423 -0.051938172
48000 5 2 1 1.6608021 -1.9722326 -0.85832655 1
48000 6 1 0.54465425 0.71699536 -1.0662125 -0.36910042 0.54465425
44100 0 1 0.035158582 1.9849269 -0.06998363 -0.98544395 0.035158582
44100 0 2 1 1.9954245 -1.9999973 -0.9954743 1
44100 1 1 -0.03321216 1.9810985 0.06577691 -0.98370624 -0.03321216
44100 1 2 1 1.988906 -1.9998653 -0.9899037 1
44100 2 1 0.03317201 1.9573522 -0.06378889 -0.9676919 0.03317201
44100 2 2 1 1.9759331 -1.9994615 -0.97990286 1
44100 3 1 -0.033854164 1.8959382 0.057760686 -0.93653584 -0.033854164
44100 3 2 1 1.9444549 -1.9978517 -0.9601588 1
44100 4 1 0.03799827 1.7220863 -0.038333632 -0.87791675 0.03799827
44100 4 2 1 1.8601954 -1.9914961 -0.9215111 1
44100 5 1 -0.055500504 1.2113372 -0.023634085 -0.77668834 -0.055500504
44100 5 2 1 1.6145208 -1.9673946 -0.84616584 1
44100 6 1 0.5109261 0.6042584 -0.9955064 -0.34812492 0.5109261
8000 0 1 0.035971057 1.9046874 -0.061794493 -0.92038155 0.035971057
8000 0 2 1 1.9735581 -1.9999182 -0.97505087 1
8000 1 1 -0.035005845 1.8378183 0.051505126 -0.91377705 -0.035005845
8000 1 2 1 1.9158645 -1.9959326 -0.94542795 1
8000 2 1 0.043310013 1.5511589 -0.018043695 -0.83704615 0.043310013
8000 2 2 1 1.7786943 -1.9840515 -0.89282286 1
8000 3 1 -0.075081736 0.7303353 -0.08440826 -0.7154492 -0.075081736
8000 3 2 1 1.3717145 -1.9412066 -0.7893646 1
8000 4 1 0.13768867 0.29086277 -0.24667011 -0.61597174 0.13768867
8000 4 2 1 -0.8642487 1.9028006 -0.65812826 1
8000 5 1 -0.11949371 -1.095078 0.14814779 -0.46974435 -0.11949371
"""

# Edges of the anchor rows (Hz).
ANCHOR_BAND0_F2 = {48000: 200 / 1.24, 44100: 200 / 1.26, 8000: 200 / 1.24}
ANCHOR_TOP_EDGE = {48000: 8704, 44100: 8640, 8000: 3180}
BENT_BAND = (8000, 4)
BENT_F2 = 3000 / 1.12

# Designed rates: band 0's upper equiripple edge and the top band's edge.
DESIGNED_BAND0_F2 = 200 / 1.24
TOP_TARGET = {11025: 3309.0, 16000: 6300.0, 22050: 6800.0, 24000: 6800.0, 32000: 7200.0}
TOP_EDGE = {11025: 3713, 16000: 6662, 22050: 7589, 24000: 7716, 32000: 8491}

# Highest correlation lag of the signal analysis per rate.
LAG_COUNT = {8000: 14, 11025: 14, 16000: 13, 22050: 12, 24000: 12, 32000: 11, 44100: 9, 48000: 8}

# The analysis high-pass and reference low-pass at 48000 Hz as the engine
# was first built with them (anchors of the analysis filters).
ANCHOR_ANALYSIS_48000 = ["1", "1.9469873", "-1.9999999", "-0.9511649", "1",
                            "0.9180235", "1.8819988", "-1.8360472", "-0.88603693", "0.9180236"]
ANCHOR_LOWPASS_48000 = ["0.0002616527", "1.953728", "0.0005233054", "-0.95477456",
                           "0.0002616527"]


def f32(text):
    """Correctly rounded float32 of a decimal literal (no double rounding)."""
    value = np.float32(float(text))
    exact = Fraction(text)
    for neighbour in (np.nextafter(value, np.float32(-np.inf)),
                      np.nextafter(value, np.float32(np.inf))):
        if abs(Fraction(float(neighbour)) - exact) < abs(Fraction(float(value)) - exact):
            raise SystemExit(f"literal {text} rounds differently through double")
    return value


def literal(value):
    """Shortest decimal that reads back as the same float32, as C++ text."""
    value = np.float32(value)
    if value != 0 and abs(value) < 1e-3:
        text = np.format_float_scientific(value, unique=True, trim="0")
    else:
        text = np.format_float_positional(value, unique=True, trim="0")
    if f32(text) != value:
        raise SystemExit(f"{text} does not read back as {value!r}")
    return text


class Section:
    """Five coefficients b0, c1, b1, c2, b2, with their C++ spelling."""

    def __init__(self, texts):
        self.texts = list(texts)
        self.values = [f32(t) for t in self.texts]

    @classmethod
    def from_values(cls, values):
        return cls(literal(v) for v in values)

    def negated_numerator(self):
        def neg(text):
            return text[1:] if text.startswith("-") else "-" + text
        t = self.texts
        return Section([neg(t[0]), t[1], neg(t[2]), t[3], neg(t[4])])

    def bits(self):
        return [v.view(np.uint32) for v in self.values]


def prewarp(f, fs):
    return 2.0 * fs * math.tan(math.pi * f / fs)


def design(fs, f1, f2, ripple, scale, negate, top):
    z, p, k = signal.ellipap(2, ripple, 30.0)
    if top:
        z, p, k = signal.lp2hp_zpk(z, p, k, prewarp(f1, fs))
    else:
        w1, w2 = prewarp(f1, fs), prewarp(f2, fs)
        z, p, k = signal.lp2bp_zpk(z, p, k, math.sqrt(w1 * w2), w2 - w1)
    z, p, k = signal.bilinear_zpk(z, p, k, fs)
    if top:
        pairs = [(z, p, k * scale)]
    else:
        near = p[np.argmax(np.abs(p))]
        pole_pair = [near, np.conj(near)]
        other_poles = [q for q in p if not np.isclose(q, near) and not np.isclose(q, np.conj(near))]
        zero = z[np.argmin(np.abs(z - near))]
        zero_pair = [zero, np.conj(zero)]
        other_zeros = [q for q in z if not np.isclose(q, zero) and not np.isclose(q, np.conj(zero))]
        if len(other_poles) != 2 or len(other_zeros) != 2:
            raise SystemExit(f"cannot split the band at {fs} Hz, {f1}..{f2} Hz")
        pairs = [(other_zeros, other_poles, k * scale), (zero_pair, pole_pair, 1.0)]
    sections = []
    for index, (zeros, poles, gain) in enumerate(pairs):
        b = np.real(np.poly(zeros)) * gain
        a = np.real(np.poly(poles))
        if negate and index == 0:
            b = -b
        sections.append(Section.from_values([b[0], -a[1], b[1], -a[2], b[2]]))
    return sections


def regular_edges(band):
    octave = 2.0 ** (band - 1)
    return 224.0 * octave, (400.0 / 1.12) * octave


def design_band(rate, band, band0_f2=None, top_edge=None):
    top_band = 6 if BAND6_SECTIONS[rate] else 5
    if band == 0:
        return design(rate, 50.0, band0_f2, 0.7, 1.12, False, False)
    if band == top_band:
        return design(rate, top_edge, None, 0.7, 1.12, band % 2 == 1, True)
    f1, f2 = regular_edges(band)
    if (rate, band) == BENT_BAND:
        f2 = BENT_F2
    return design(rate, f1, f2, 0.5, 1.06, band % 2 == 1, False)


def evaluate(sections, f, fs):
    z1 = np.exp(-2j * np.pi * np.asarray(f, dtype=float) / fs)
    h = np.ones_like(z1)
    for s in sections:
        b0, c1, b1, c2, b2 = (float(v) for v in s.values)
        h = h * (b0 + b1 * z1 + b2 * z1 * z1) / (1 - c1 * z1 - c2 * z1 * z1)
    return h


def level(sections, f, fs):
    return 20 * np.log10(np.abs(evaluate(sections, f, fs)))


def top_minus3_edge(sections, fs):
    """Lower -3 dB edge of a top band, relative to its passband peak."""
    s = sections[0].values
    zero = fs / (2 * math.pi) * math.acos(-float(s[2]) / (2 * float(s[0])))
    grid = np.linspace(zero + 1, fs / 2, 20001)
    peak = level(sections, grid, fs).max()
    return optimize.brentq(lambda f: level(sections, f, fs) - (peak - 3), zero + 1, fs / 2)


def band0_upper_minus3_edge(sections, fs):
    grid = np.linspace(20, 400, 20001)
    levels = level(sections, grid, fs)
    peak_at = grid[np.argmax(levels)]
    return optimize.brentq(lambda f: level(sections, f, fs) - (levels.max() - 3), peak_at, 600)


def search_top_edge(rate):
    top_band = 6 if BAND6_SECTIONS[rate] else 5
    target = TOP_TARGET[rate]

    def miss(edge):
        return top_minus3_edge(design_band(rate, top_band, top_edge=edge), rate) - target

    edge = optimize.brentq(miss, target, min(target * 1.4, rate / 2 - 1))
    return min((math.floor(edge), math.ceil(edge)), key=lambda e: abs(miss(e)))


def anchor_banks():
    rows = {}
    for line in ANCHOR_ROWS.strip().splitlines():
        rate, band, section, *coeffs = line.split()
        rows.setdefault((int(rate), int(band)), []).append((int(section), Section(coeffs)))
    return {key: [s for _, s in sorted(value, key=lambda x: x[0])] for key, value in rows.items()}


def verify_anchors(anchors):
    failures = []
    for (rate, band), given in sorted(anchors.items()):
        designed = design_band(rate, band, band0_f2=ANCHOR_BAND0_F2.get(rate),
                               top_edge=ANCHOR_TOP_EDGE.get(rate))
        if [s.bits() for s in designed] != [s.bits() for s in given]:
            failures.append(f"{rate} Hz band {band}: designed {[s.texts for s in designed]}"
                            f" given {[s.texts for s in given]}")
    if failures:
        raise SystemExit("the procedure does not reproduce the anchor rows:\n" + "\n".join(failures))
    print(f"procedure reproduces all {len(anchors)} anchor bands bit for bit", file=sys.stderr)


def is_regular(rate, band):
    top_band = 6 if BAND6_SECTIONS[rate] else 5
    return 1 <= band < top_band and (rate, band) != BENT_BAND


def build_banks(anchors):
    """Every band of every rate: (sections, origin comment)."""
    # Unsigned regular filters (section 1 with band-0 polarity) by key.
    shared = {}
    for (rate, band), sections in anchors.items():
        if is_regular(rate, band):
            family, step = FAMILY[rate]
            shared[(family, band - step)] = (sections, band % 2 == 1, rate, band, "anchor")
    banks = {}
    for rate in RATES:
        family, step = FAMILY[rate]
        bands = []
        for band in range(7):
            sections_here = 2 if band < 5 else (BAND5_SECTIONS[rate] if band == 5 else BAND6_SECTIONS[rate])
            if sections_here == 0:
                bands.append(([], "no sections"))
                continue
            if (rate, band) in anchors:
                bands.append((anchors[(rate, band)], "anchor row (ANCHOR_ROWS of design_bank.py)"))
                continue
            if band == 0:
                bands.append((design_band(rate, 0, band0_f2=DESIGNED_BAND0_F2),
                              f"designed: elliptic band-pass 50 to {DESIGNED_BAND0_F2:.2f} Hz"))
                continue
            if not is_regular(rate, band):
                edge = TOP_EDGE[rate]
                bands.append((design_band(rate, band, top_edge=edge),
                              f"designed: elliptic high-pass from {edge} Hz"))
                continue
            key = (family, band - step)
            if key not in shared:
                f1, f2 = regular_edges(band)
                shared[key] = (design_band(rate, band), band % 2 == 1, rate, band,
                               f"designed: elliptic band-pass {f1:g} to {f2:.2f} Hz")
                bands.append((shared[key][0], shared[key][4]))
                continue
            sections, negated, src_rate, src_band, _ = shared[key]
            flip = negated != (band % 2 == 1)
            if flip:
                sections = [sections[0].negated_numerator(), sections[1]]
            note = "section 1 negated" if flip else "unchanged"
            bands.append((sections, f"band {src_band} of {src_rate} Hz, {note}"))
        banks[rate] = bands
    return banks


def check_reuse_against_design(banks):
    """Every reused band equals what the procedure gives at its own rate."""
    for rate in RATES:
        for band, (sections, origin) in enumerate(banks[rate]):
            if origin.startswith("band ") and is_regular(rate, band):
                fresh = design_band(rate, band)
                if [s.bits() for s in fresh] != [s.bits() for s in sections]:
                    raise SystemExit(f"{rate} Hz band {band} ({origin}) differs from its own design")


def check_designed_edges(banks):
    for rate, target in TOP_TARGET.items():
        found = search_top_edge(rate)
        if found != TOP_EDGE[rate]:
            raise SystemExit(f"top edge at {rate} Hz: search gives {found}, TOP_EDGE has {TOP_EDGE[rate]}")
        top_band = 6 if BAND6_SECTIONS[rate] else 5
        edge = top_minus3_edge(banks[rate][top_band][0], rate)
        upper = band0_upper_minus3_edge(banks[rate][0][0], rate)
        print(f"{rate} Hz: top band from {TOP_EDGE[rate]} Hz, -3 dB at {edge:.1f} Hz"
              f" (target {target:g}); band 0 upper -3 dB at {upper:.1f} Hz", file=sys.stderr)
        if not 174.0 <= upper <= 187.0:
            raise SystemExit(f"band 0 upper -3 dB edge at {rate} Hz is {upper:.1f} Hz")


def analysis_filters(rate):
    """Analysis high-pass (10 floats) and reference low-pass (5), in double."""
    k = math.tan(math.pi * 500.0 / rate)
    sections = []
    norms = []
    for q in (1.0 / (2.0 * math.cos(3.0 * math.pi / 8.0)), 1.0 / (2.0 * math.cos(math.pi / 8.0))):
        norm = 1.0 / (1.0 + k / q + k * k)
        norms.append(norm)
        sections.append((2.0 * (1.0 - k * k) * norm, -(1.0 - k / q + k * k) * norm))
    g = norms[0] * norms[1]
    high = [1.0, sections[0][0], -2.0, sections[0][1], 1.0,
            g, sections[1][0], -2.0 * g, sections[1][1], g]
    k = math.tan(math.pi * 250.0 / rate)
    q = 1.0 / math.sqrt(2.0)
    norm = 1.0 / (1.0 + k / q + k * k)
    b0 = k * k * norm
    low = [b0, 2.0 * (1.0 - k * k) * norm, 2.0 * b0, -(1.0 - k / q + k * k) * norm, b0]
    return [literal(v) for v in high], [literal(v) for v in low]


def check_analysis_48000():
    high, low = analysis_filters(48000)
    given_high = [f32(t) for t in ANCHOR_ANALYSIS_48000]
    computed_high = [f32(t) for t in high]
    # Feedback coefficients and g must agree; the stored numerators are
    # allowed one unit in the last place at three positions.
    for index in (1, 3, 6, 8):
        if given_high[index] != computed_high[index]:
            raise SystemExit(f"analysis high-pass feedback {index}: {high[index]} vs given")
    if computed_high[5] not in (given_high[5], given_high[9]):
        raise SystemExit("analysis high-pass g differs from the stored numerator")
    off = [i for i in range(10) if given_high[i] != computed_high[i]]
    for i in off:
        if abs(int(given_high[i].view(np.int32)) - int(computed_high[i].view(np.int32))) != 1:
            raise SystemExit(f"analysis high-pass value {i} is more than one unit off")
    if len(off) != 3:
        raise SystemExit(f"expected three numerator values one unit off, found {off}")
    if [f32(t) for t in low] != [f32(t) for t in ANCHOR_LOWPASS_48000]:
        raise SystemExit(f"reference low-pass at 48000 Hz: computed {low}")


def rate_constants(rate):
    """sumEnvRelease, bandEnvRelease, gainAdaptStep, slow pair, fast pair."""
    fs = float(rate)

    def pair(fc):
        k = math.tan(math.pi * fc / fs)
        return [literal(k / (1.0 + k)), literal((1.0 - k) / (1.0 + k))]
    return ([literal(1.0 - 10.0 / fs), literal(1.0 - 20.0 / fs), literal(32.0 / fs)],
            pair(0.2), pair(2.05))


def format_section(s):
    return ", ".join(f"{t if '.' in t or 'e' in t else t + '.0'}f" for t in s.texts)


def write_banks(banks):
    lines = [
        "// Generated by tools/design/design_bank.py; edit the script, not this file.",
        "//",
        "// The filter bank of each engine rate: the sections of bands 0..6 back to",
        "// back, five floats each: b0, c1, b1, c2, b2 with the feedback stored",
        "// negated (c1 = -a1, c2 = -a2). Bands 0..4 have two sections; bands 5 and 6",
        "// have two and one, except at 8000 and 11025 Hz, where band 5 is the single-",
        "// section top band and band 6 has none.",
        "#pragma once",
        "",
        "namespace zvk {",
        "",
    ]
    for rate in RATES:
        size = sum(5 * len(sections) for sections, _ in banks[rate])
        lines.append(f"inline constexpr float kBank{rate}[{size}] = {{")
        for band, (sections, origin) in enumerate(banks[rate]):
            lines.append(f"    // band {band}: {origin}")
            for s in sections:
                lines.append(f"    {format_section(s)},")
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace zvk")
    return "\n".join(lines) + "\n"


def write_filters():
    lines = [
        "// Generated by tools/design/design_bank.py; edit the script, not this file.",
        "//",
        "// Per rate: the analysis high-pass, a fourth-order Butterworth high-pass at",
        "// 500 Hz as two five-float sections (b0, c1, b1, c2, b2; section 1 with the",
        "// numerator {1, -2, 1}, section 2 with {g, -2g, g} so that the cascade has",
        "// unit gain at Nyquist), and the reference low-pass, a second-order",
        "// Butterworth low-pass at 250 Hz as one section. Both come from the bilinear",
        "// transform with pre-warping, computed in double and rounded once; the",
        "// 48000 Hz sets are the stored originals (three high-pass numerator values",
        "// there sit one unit in the last place from the formula).",
        "#pragma once",
        "",
        "namespace zvk {",
        "",
    ]
    for rate in RATES:
        if rate == 48000:
            high, low = ANCHOR_ANALYSIS_48000, ANCHOR_LOWPASS_48000
        else:
            high, low = analysis_filters(rate)

        def fmt(ts):
            return ", ".join(f"{t if '.' in t or 'e' in t else t + '.0'}f" for t in ts)
        lines.append(f"inline constexpr float kAnalysisHighPass{rate}[10] = {{")
        lines.append(f"    {fmt(high[:5])},")
        lines.append(f"    {fmt(high[5:])},")
        lines.append("};")
        lines.append(f"inline constexpr float kReferenceLowPass{rate}[5] = {{")
        lines.append(f"    {fmt(low)},")
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace zvk")
    return "\n".join(lines) + "\n"


def write_rates():
    lines = [
        "// Generated by tools/design/design_bank.py; edit the script, not this file.",
        "//",
        "// The tables of each engine rate: its bank and analysis filters, the",
        "// sections of bands 5 and 6, the multi-band time constants, the detector's",
        "// smoothing pairs and the analysis lag count (LAG_COUNT of the script).",
        "// The constants follow their rules, evaluated in double and rounded once:",
        "//   sumEnvRelease  = 1 - 10/fs (100 ms)     bandEnvRelease = 1 - 20/fs (50 ms)",
        "//   gainAdaptStep  = 32/fs",
        "//   slow and fast pairs: bilinear one-pole low-passes at 0.2 Hz and",
        "//   2.05 Hz, K = tan(pi fc / fs), a = K / (1 + K), b = (1 - K) / (1 + K).",
        "#pragma once",
        "",
        '#include "engine/tables/rate_table_record.h"',
        '#include "engine/tables/rate_tables_banks.h"',
        '#include "engine/tables/rate_tables_filters.h"',
        "",
        "namespace zvk {",
        "",
    ]

    def fmt(t):
        return f"{t if '.' in t or 'e' in t else t + '.0'}f"
    for rate in RATES:
        times, slow, fast = rate_constants(rate)
        lines.append(f"inline constexpr RateTables kRateTables{rate} = {{")
        lines.append(f"    {rate}, kBank{rate}, {BAND5_SECTIONS[rate]}, {BAND6_SECTIONS[rate]}, "
                     + ", ".join(fmt(t) for t in times) + ",")
        lines.append(f"    {{{fmt(slow[0])}, {fmt(slow[1])}}}, {{{fmt(fast[0])}, {fmt(fast[1])}}}, "
                     f"{LAG_COUNT[rate]},")
        lines.append(f"    kAnalysisHighPass{rate}, kReferenceLowPass{rate}}};")
    lines.append("")
    for rate in RATES:
        lines.append(f"static_assert(sizeof(kBank{rate}) / sizeof(float) == "
                     f"BankFloats({BAND5_SECTIONS[rate]}, {BAND6_SECTIONS[rate]}));")
    lines.append("")
    lines.append("}  // namespace zvk")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the tree, write nothing")
    default_out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "tables")
    parser.add_argument("--out", default=default_out, help="directory of the generated headers")
    args = parser.parse_args()

    anchors = anchor_banks()
    verify_anchors(anchors)
    check_analysis_48000()
    banks = build_banks(anchors)
    check_reuse_against_design(banks)
    check_designed_edges(banks)

    outputs = {"rate_tables_banks.h": write_banks(banks), "rate_tables_filters.h": write_filters(),
               "rate_tables_rates.h": write_rates()}
    stale = []
    for name, text in outputs.items():
        path = os.path.join(args.out, name)
        if args.check:
            current = open(path).read() if os.path.exists(path) else None
            if current != text:
                stale.append(name)
        else:
            with open(path, "w") as out:
                out.write(text)
            print(f"wrote {os.path.normpath(path)}", file=sys.stderr)
    if stale:
        raise SystemExit("out of date: " + ", ".join(stale))


if __name__ == "__main__":
    main()
