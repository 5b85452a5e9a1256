#!/usr/bin/env bash
# The plot of a long run stays cheap: a trace of two hours at 48000 Hz in
# 480-frame buffers (720000 rows) is plotted by tools/plot/plot_trace.py
# under GNU time, which reports its peak memory. The memory bound is
# checked; the time is reported, not checked (machines differ).
#   plot_long_trace.sh SOURCE_DIR WORK_DIR [MAX_RSS_MB]
set -euo pipefail
source_dir=$1
work=$2
max_rss_mb=${3:-250}
python=/usr/bin/python3
mkdir -p "$work"
trace="$work/long-trace.csv"

# A synthetic trace with the columns and value ranges of zvk-process
# --trace: levels, gains, curves and states that move over the two hours.
"$python" - "$trace" <<'PY'
import sys
import numpy as np
rows = 2 * 3600 * 100
t = np.arange(rows) * 0.01
rng = np.random.default_rng(7)
slow = np.sin(2 * np.pi * t / 600.0)
primary = -30 + 10 * np.sin(2 * np.pi * t / 3.0) + rng.normal(0, 3, rows)
primary[(t % 7.0) > 5.5] = -np.inf
reference = -40 + 25 * slow + rng.normal(0, 2, rows)
output = primary + 3 + 5 * np.clip(slow, 0, 1)
with np.errstate(invalid="ignore"):
    gain = output - primary
columns = [t, np.full(rows, 480), primary, reference, output, gain,
           1 + 1.5 * np.clip(slow, 0, 1), 0.2 * np.clip(slow, 0, 1),
           np.where(slow > 0.9, 8, (t // 60) % 8), np.full(rows, 1.0)]
columns += [np.clip(1 + 0.5 * np.sin(2 * np.pi * t / (90 + 30 * b)), 0, 4) for b in range(6)]
header = ("time_s,frames,primary_dbfs,reference_dbfs,output_dbfs,gain_db,gain_curve_mean,"
          "mix_curve_mean,gain_state,reference_scale,band_gain_0,band_gain_1,band_gain_2,"
          "band_gain_3,band_gain_4,band_gain_5")
with open(sys.argv[1], "w") as out:
    out.write(header + "\n")
    data = np.column_stack(columns)
    for start in range(0, rows, 100000):
        np.savetxt(out, data[start:start + 100000], delimiter=",",
                   fmt=["%.6f", "%d"] + ["%.3f"] * 4 + ["%.9g"] * 2 + ["%d"] + ["%.9g"] * 7)
PY

/usr/bin/time -v "$python" "$source_dir/tools/plot/plot_trace.py" "$trace" "$work/long-trace.png" \
  --title "two hours" 2> "$work/time.txt"
rss_kb=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt")
elapsed=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
rows=$(($(wc -l < "$trace") - 1))
echo "plot of $rows trace rows: $elapsed wall, peak memory $((rss_kb / 1024)) MB (bound $max_rss_mb MB)"
test -s "$work/long-trace.png"
test "$((rss_kb / 1024))" -le "$max_rss_mb"
