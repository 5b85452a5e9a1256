"""Process a corpus as Dask tasks: ``python3 -m zvktech.batch``.

Takes the inputs and options of ``zvk-process --out-dir`` and runs the files
on a ``dask.distributed`` cluster: ``--scheduler ADDRESS`` for one that is
running, else a ``LocalCluster`` of ``-j`` worker processes on this machine::

    python3 -m zvktech.batch -j 8 --out-dir processed --report run.csv archive/
    python3 -m zvktech.batch --scheduler tcp://10.0.0.5:8786 --out-dir /shared/out /shared/in

The client asks ``zvk-process --plan`` which output each input gets, and
each task runs ``zvk-process --items`` over a few of those lines on its
worker: so every output is the bytes a single run writes, a task is
idempotent (the same lines and options give the same bytes; a retried task
renames the same whole file into place and clears what a killed attempt
left) and returns the report rows of its files. Workers must see the inputs
and the output directory at the same paths as the client (a shared file
system; relative paths are taken from the client's working directory), and
find ``zvk-process``: ``--zvk-process PATH``, else ``$ZVK_PROCESS``, else
the ``PATH``.

The report (``--report FILE.csv`` or ``.json``), the failure lines, the last
line and the exit status are those of ``zvk-process --out-dir``.
"""

from __future__ import annotations

import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import Dict, List, Optional, Sequence, Tuple

__all__ = ["main", "plan", "process_items", "BatchArguments", "parse_arguments"]

#: zvk-process's options that take a value and apply to each file.
_FILE_OPTIONS_WITH_VALUE = {"--set", "--buffer", "-t", "--type", "--preset", "--limiter-ceiling",
                            "-C", "--compression", "--layout"}
#: zvk-process's switches that apply to each file or the whole batch.
_FILE_SWITCHES = {"--independent", "--float", "--pad", "--overwrite", "--calibrate", "--limiter"}
#: The report's columns from here on hold numbers (JSON writes them bare).
_FIRST_NUMBER_COLUMN = 7
#: Tasks per worker when --chunk is not given: enough to even out files of
#: different lengths, few enough that a task's start-up stays small.
_TASKS_PER_WORKER = 4
_MAX_CHUNK = 64
_EXIT_BAD_INPUT = 2
#: The signals that stop a run, as they stop zvk-process --out-dir.
_STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class UsageError(Exception):
    """A bad command line: exit status 2, nothing done."""


class BatchArguments:
    """The command line split into what the client, the plan and the tasks need."""

    def __init__(self) -> None:
        self.out_dir = ""
        self.inputs: List[str] = []
        self.from_list = ""
        self.report = ""
        self.jobs = 0
        self.chunk = 0
        self.scheduler = ""
        self.tool = ""
        self.quiet = False
        self.file_options: List[str] = []  # passed to every zvk-process run


def _usage() -> str:
    return (
        "usage: python3 -m zvktech.batch [zvk-process options] --out-dir DIR\n"
        "         [--scheduler ADDRESS] [-j N] [--chunk N] [--report FILE.csv|.json]\n"
        "         [--zvk-process PATH] IN... | --from LIST\n"
        "Runs zvk-process --out-dir's work as Dask tasks (see zvk-process --help for the\n"
        "options that apply to each file: --set, --preset, --calibrate, --limiter,\n"
        "--limiter-ceiling, -C, --buffer, -t, --layout, --float, --independent, --pad,\n"
        "--overwrite, -q).\n"
        "  --scheduler ADDRESS   a running dask.distributed scheduler; without it a\n"
        "                        LocalCluster of -j worker processes (default: the cores)\n"
        "  --chunk N             files per task (default: about four tasks per worker)\n"
        "  --zvk-process PATH    the zvk-process the workers run\n"
    )


def _positive(option: str, text: str) -> int:
    if not text.isdigit() or int(text) < 1:
        raise UsageError(f"{option} needs a whole number from 1, got '{text}'")
    return int(text)


def parse_arguments(argv: Sequence[str]) -> BatchArguments:
    """Parses the command line; raises UsageError."""
    args = BatchArguments()
    values = list(argv)
    i = 0
    ended = False

    def value_of(option: str, inline: Optional[str]) -> str:
        nonlocal i
        if inline is not None:
            return inline
        if i >= len(values):
            raise UsageError(f"option {option} needs a value")
        i += 1
        return values[i - 1]

    while i < len(values):
        arg = values[i]
        i += 1
        if ended or len(arg) < 2 or not arg.startswith("-"):
            args.inputs.append(arg)
            continue
        if arg == "--":
            ended = True
            continue
        name, inline = arg, None
        if arg.startswith("--") and "=" in arg:
            name, inline = arg.split("=", 1)
        if name in ("-h", "--help"):
            sys.stdout.write(_usage())
            raise SystemExit(0)
        if name == "--out-dir":
            args.out_dir = value_of(name, inline)
        elif name == "--from":
            args.from_list = value_of(name, inline)
        elif name == "--report":
            args.report = value_of(name, inline)
        elif name in ("-j", "--jobs"):
            args.jobs = _positive(name, value_of(name, inline))
        elif name == "--chunk":
            args.chunk = _positive(name, value_of(name, inline))
        elif name == "--scheduler":
            args.scheduler = value_of(name, inline)
        elif name == "--zvk-process":
            args.tool = value_of(name, inline)
        elif name in ("-q", "--quiet"):
            args.quiet = True
        elif name in _FILE_OPTIONS_WITH_VALUE:
            args.file_options += [name, value_of(name, inline)]
        elif name in _FILE_SWITCHES:
            if inline is not None:
                raise UsageError(f"option {name} takes no value")
            args.file_options.append(name)
        else:
            raise UsageError(f"unknown option {name} (see --help)")
    if not args.out_dir:
        raise UsageError("--out-dir DIR is needed")
    if not args.inputs and not args.from_list:
        raise UsageError("--out-dir needs inputs: files, directories or --from LIST")
    if args.report and args.report != "-" and not args.report.lower().endswith((".csv", ".json")):
        raise UsageError(f"--report needs a file ending in .csv or .json, got '{args.report}'")
    return args


def find_tool(given: str = "") -> str:
    """The zvk-process to run: the one given, $ZVK_PROCESS, the PATH's, or
    the one of the build tree this package was built in."""
    candidates = [given, os.environ.get("ZVK_PROCESS", ""), shutil.which("zvk-process") or ""]
    # build/python/zvktech/batch.py beside build/tools/process/zvk-process
    here = os.path.dirname(os.path.abspath(__file__))
    candidates.append(os.path.join(here, "..", "..", "tools", "process", "zvk-process"))
    for path in candidates:
        if path and os.access(path, os.X_OK):
            return os.path.abspath(path)
    raise UsageError("zvk-process not found: give --zvk-process PATH or set ZVK_PROCESS")


def plan(tool: str, args: BatchArguments) -> List[str]:
    """The plan's lines, INPUT<tab>REFERENCE<tab>OUTPUT[<tab>ERROR], as
    zvk-process --plan prints them for these inputs and options."""
    command = [tool, *args.file_options, "--out-dir", args.out_dir, "--plan"]
    if args.from_list:
        command += ["--from", args.from_list]
    command += ["--", *args.inputs]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        raise UsageError(done.stderr.decode(errors="replace").strip().removeprefix("zvk-process: "))
    return [line for line in done.stdout.decode("utf-8", "surrogateescape").split("\n") if line]


def _parse_csv(text: str) -> List[List[str]]:
    """zvk-process's CSV: fields quoted where they hold , " CR or LF."""
    rows: List[List[str]] = []
    row: List[str] = []
    field: List[str] = []
    quoted = False
    i = 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == '"' and text[i + 1 : i + 2] == '"':
                field.append('"')
                i += 1
            elif c == '"':
                quoted = False
            else:
                field.append(c)
        elif c == '"':
            quoted = True
        elif c == ",":
            row.append("".join(field))
            field = []
        elif c == "\n":
            row.append("".join(field))
            rows.append(row)
            row, field = [], []
        else:
            field.append(c)
        i += 1
    return rows


def process_items(
    tool: str, cwd: str, out_dir: str, file_options: Sequence[str], lines: Sequence[str]
) -> List[Dict[str, str]]:
    """One task: zvk-process --items over `lines` of a plan on this worker.

    Returns the report rows of those files, each a dict of the report's
    columns to their text as the CSV has it. Raises RuntimeError when the
    run itself fails (not when a file does: that is its row's status)."""
    with tempfile.TemporaryDirectory(prefix="zvktech-batch-") as scratch:
        items = os.path.join(scratch, "items.tsv")
        report = os.path.join(scratch, "report.csv")
        with open(items, "w", encoding="utf-8", errors="surrogateescape") as file:
            file.write("".join(line + "\n" for line in lines))
        command = [tool, "-q", *file_options, "--out-dir", out_dir, "-j", "1",
                   "--items", items, "--report", report]
        # The client's directory, where relative paths of the plan start,
        # when this worker has it.
        done = subprocess.run(command, cwd=cwd if os.path.isdir(cwd) else None,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, check=False)
        if done.returncode not in (0, 1) or not os.path.exists(report):
            raise RuntimeError(f"zvk-process exited with {done.returncode}: "
                               + done.stderr.decode(errors="replace").strip())
        with open(report, encoding="utf-8", errors="surrogateescape", newline="") as file:
            table = _parse_csv(file.read())
    columns = table[0]
    return [dict(zip(columns, row)) for row in table[1:]]


def _csv_field(field: str) -> str:
    if not any(c in field for c in ',"\r\n'):
        return field
    return '"' + field.replace('"', '""') + '"'


def _json_string(text: str) -> str:
    out = ['"']
    for c in text:
        # A byte of a name that is not UTF-8 came in as its surrogate
        # (surrogateescape) and stays that surrogate, escaped, as
        # zvk-process writes it: the JSON is valid UTF-8.
        if c in '"\\':
            out.append("\\" + c)
        elif ord(c) < 0x20 or "\udc80" <= c <= "\udcff":
            out.append(f"\\u{ord(c):04x}")
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def report_text(path: str, columns: Sequence[str], rows: Sequence[Dict[str, str]]) -> str:
    """The report as zvk-process writes it: CSV, or JSON for a .json path."""
    if not path.lower().endswith(".json"):
        lines = [",".join(_csv_field(c) for c in columns)]
        lines += [",".join(_csv_field(row[c]) for c in columns) for row in rows]
        return "".join(line + "\n" for line in lines)
    objects = []
    for row in rows:
        fields = []
        for index, column in enumerate(columns):
            value = row[column]
            if index >= _FIRST_NUMBER_COLUMN:
                text = "null" if value in ("", "-inf", "inf") else value
            else:
                text = _json_string(value)
            fields.append(_json_string(column) + ": " + text)
        objects.append("  {" + ", ".join(fields) + "}")
    return "[]\n" if not objects else "[\n" + ",\n".join(objects) + "\n]\n"


class _ReportFile:
    """The report's temporary file beside it, made before the run, as
    zvk-process does: a report that cannot be written (no such directory,
    a directory, the --from list) ends the run before it starts."""

    def __init__(self, path: str, from_list: str) -> None:
        self.path = path
        self.temporary = ""
        if path == "-":
            return
        if from_list and from_list != "-" and os.path.exists(path) and os.path.exists(from_list) \
                and os.path.samefile(path, from_list):
            raise UsageError(f"--report {path} names the list {from_list} the run reads")
        if os.path.isdir(path):
            raise UsageError(f"{path} is a directory")
        directory = os.path.dirname(path) or "."
        try:
            handle, self.temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".",
                                                      dir=directory)
        except OSError as error:
            raise UsageError(f"cannot write {path}: {error.strerror}") from None
        os.close(handle)

    def write(self, text: str) -> None:
        """Whole or not at all, as zvk-process writes it."""
        if self.path == "-":
            sys.stdout.write(text)
            sys.stdout.flush()
            return
        with open(self.temporary, "w", encoding="utf-8", errors="surrogateescape") as file:
            file.write(text)
        os.chmod(self.temporary, 0o666 & ~_umask())
        os.replace(self.temporary, self.path)
        self.temporary = ""

    def discard(self) -> None:
        if self.temporary and os.path.exists(self.temporary):
            os.unlink(self.temporary)
        self.temporary = ""


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _hours(seconds: float) -> str:
    return f"{seconds / 3600.0:.2f} h"


def _speed(audio: float, elapsed: float) -> str:
    return f"{audio / elapsed:.1f}x" if audio > 0 and elapsed > 0 else "-"


def _number(text: str) -> float:
    return math.nan if text == "" else float(text)


def lift_line(row: Dict[str, str]) -> str:
    """zvk-process --out-dir's line for a processed file, from its report row."""
    mean = _number(row["mean_lift_db"])
    above = _number(row["lift_above_3db_s"])
    if math.isnan(mean):
        line = "no lift measured: the input is below -45 dBFS RMS"
    else:
        line = (f"lift {mean:+.1f} dB mean, {_number(row['sustained_lift_db']):+.1f} dB sustained, "
                f"{above:.1f} s above 3 dB")
    onset = _number(row["lift_onset_dbfs"])
    if not math.isnan(onset) and above == 0.0 and not (
            _number(row["reference_loudest_dbfs"]) >= onset):
        line += ("; the reference never reached the level that lifts (raise reference-gain-db, or "
                 "--calibrate)")
    return line


def file_line(row: Dict[str, str]) -> str:
    """zvk-process --out-dir's line for a processed file, without its prefix: roles, lift."""
    roles = row.get("roles", "")
    return row["path"] + ": " + (roles + "; " if roles else "") + lift_line(row)


def summary_line(rows: Sequence[Dict[str, str]], elapsed: float) -> str:
    """zvk-process --out-dir's last line for these rows."""
    count = {status: 0 for status in ("ok", "skipped", "bad-input", "failed")}
    audio = 0.0
    for row in rows:
        status = row["status"]
        count[status if status in count else "failed"] += 1
        if status == "ok" and row["duration_s"]:
            audio += float(row["duration_s"])
    total = len(rows)
    failures = count["bad-input"] + count["failed"]
    line = (f"zvk-process: {total} file{'' if total == 1 else 's'}: {count['ok']} processed, "
            f"{count['skipped']} skipped, {failures} failed")
    if count["bad-input"]:
        line += f" ({count['bad-input']} bad input)"
    return line + f"; {_hours(audio)} of audio in {elapsed:.1f} s, {_speed(audio, elapsed)} real time"


def _clock(seconds: float) -> str:
    whole = int(seconds + 0.5)
    if whole >= 3600:
        return f"{whole // 3600}:{whole // 60 % 60:02d}:{whole % 60:02d}"
    return f"{whole // 60}:{whole % 60:02d}"


def progress_line(done: int, total: int, audio: float, elapsed: float) -> str:
    """zvk-process --out-dir's progress line: files, hours of audio, speed, time left."""
    left = "-:--" if done == 0 else _clock(elapsed * (total - done) / done)
    return (f"zvk-process: {done}/{total} files, {_hours(audio)} of audio, "
            f"{_speed(audio, elapsed)} real time, {left} left")


def plan_fields(line: str) -> List[str]:
    """The fields of a plan line, its escapes (\\\\, \\t, \\n, \\r, \\xHH) undone."""
    fields = []
    for field in line.split("\t"):
        raw = field.encode("utf-8", "surrogateescape")
        out = bytearray()
        i = 0
        while i < len(raw):
            if raw[i : i + 1] == b"\\" and i + 1 < len(raw):
                kind = raw[i + 1 : i + 2]
                if kind == b"x" and i + 3 < len(raw):
                    out.append(int(raw[i + 2 : i + 4], 16))
                    i += 4
                    continue
                out += {b"t": b"\t", b"n": b"\n", b"r": b"\r"}.get(kind, kind)
                i += 2
                continue
            out += raw[i : i + 1]
            i += 1
        fields.append(out.decode("utf-8", "surrogateescape"))
    return fields


def _stopped_row(columns: Sequence[str], line: str) -> Dict[str, str]:
    """The report row of a file the run did not finish, as zvk-process writes it."""
    fields = plan_fields(line) + ["", "", ""]
    row = {column: "" for column in columns}
    row.update(path=fields[0], reference=fields[1], output=fields[2], status="stopped",
               seconds="0.000")
    return row


class _Stop(Exception):
    """SIGINT, SIGTERM or SIGHUP arrived: the run ends as zvk-process's does."""

    def __init__(self, signal_number: int) -> None:
        super().__init__(signal_number)
        self.signal_number = signal_number


def chunks(lines: Sequence[str], size: int) -> List[Tuple[str, ...]]:
    return [tuple(lines[i : i + size]) for i in range(0, len(lines), size)]


def _client(args: BatchArguments):
    from distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    # The workers are started with the terminal's signals ignored: Ctrl-C is
    # the client's to handle, and a worker that took it would print its
    # traceback and die under a task.
    saved = {number: signal.signal(number, signal.SIG_IGN) for number in _STOP_SIGNALS}
    try:
        cluster = LocalCluster(n_workers=args.jobs or os.cpu_count() or 1, threads_per_worker=1,
                               processes=True, dashboard_address=":0")
    finally:
        for number, handler in saved.items():
            signal.signal(number, handler)
    return Client(cluster), cluster


def _worker_count(client) -> int:
    workers = client.scheduler_info().get("workers", {})
    return max(1, sum(int(info.get("nthreads", 1)) for info in workers.values()))


def run(args: BatchArguments, client=None) -> int:
    """The whole batch on Dask, on `client` when given (else as the
    arguments say); returns zvk-process's exit status for it."""
    start = time.monotonic()
    tool = find_tool(args.tool)
    lines = plan(tool, args)
    report = _ReportFile(args.report, args.from_list) if args.report else None
    stopped = 0
    try:
        results, pieces, stopped = (_run_on_cluster(tool, args, lines, client) if lines
                                    else ([], [], 0))
        columns = next((list(p[0].keys()) for p in results if p), None) or _columns(tool)
        rows = [row for piece in results for row in piece or []]
        if stopped:
            # The pieces not finished, a "stopped" row per file, in plan order.
            rows = []
            for piece, piece_lines in zip(results, pieces):
                rows += piece or [_stopped_row(columns, line) for line in piece_lines]
        if report is not None:
            report.write(report_text(args.report, columns, rows))
    finally:
        if report is not None:
            report.discard()
    if stopped:
        done = sum(1 for row in rows if row["status"] != "stopped")
        sys.stderr.write(f"zvk-process: stopped by {signal.Signals(stopped).name} after {done} of "
                         f"{len(rows)} files; no partial output left behind, and a new run goes "
                         "on from there\n")
        return 128 + stopped
    failures = sum(1 for row in rows if row["status"] not in ("ok", "skipped"))
    if not args.quiet or failures:
        sys.stderr.write(summary_line(rows, time.monotonic() - start) + "\n")
    return 1 if failures else 0


def _raise_stop(number: int, _frame) -> None:
    raise _Stop(number)


def _run_on_cluster(
    tool: str, args: BatchArguments, lines: List[str], given=None
) -> Tuple[List[Optional[List[Dict[str, str]]]], List[Tuple[str, ...]], int]:
    """The plan's lines in pieces, one task each: the rows of every piece
    in order (None for a piece not done), the pieces, and the signal that
    stopped the run, or 0."""
    from distributed import as_completed

    saved = {number: signal.signal(number, _raise_stop) for number in _STOP_SIGNALS}
    stopped = 0
    client = cluster = None
    results: List[Optional[List[Dict[str, str]]]] = []
    pieces: List[Tuple[str, ...]] = []
    start = time.monotonic()
    try:
        client, cluster = (given, None) if given is not None else _client(args)
        workers = _worker_count(client)
        size = args.chunk or max(1, min(_MAX_CHUNK, math.ceil(len(lines) / (workers * _TASKS_PER_WORKER))))
        pieces = chunks(lines, size)
        futures = client.map(process_items, [tool] * len(pieces), [os.getcwd()] * len(pieces),
                             [args.out_dir] * len(pieces), [tuple(args.file_options)] * len(pieces),
                             pieces, pure=True)
        index = {future.key: n for n, future in enumerate(futures)}
        results = [None] * len(pieces)
        terminal = not args.quiet and sys.stderr.isatty()
        done_files = 0
        audio = 0.0
        for future in as_completed(futures):
            piece_rows = future.result()
            results[index[future.key]] = piece_rows
            for row in piece_rows:
                if row["status"] == "ok" and not args.quiet:
                    if terminal:
                        sys.stderr.write("\r\033[K")
                    sys.stderr.write("zvk-process: " + file_line(row) + "\n")
                if row["error"]:
                    named = row["path"] in row["error"]
                    if terminal:
                        sys.stderr.write("\r\033[K")
                    sys.stderr.write("zvk-process: " + ("" if named else row["path"] + ": ")
                                     + row["error"] + "\n")
            done_files += len(piece_rows)
            audio += sum(float(row["duration_s"]) for row in piece_rows
                         if row["status"] == "ok" and row["duration_s"])
            if terminal:
                sys.stderr.write("\r\033[K" + progress_line(done_files, len(lines), audio,
                                                             time.monotonic() - start))
                sys.stderr.flush()
        if terminal:
            sys.stderr.write("\r\033[K")
    except (_Stop, KeyboardInterrupt) as stop:
        stopped = stop.signal_number if isinstance(stop, _Stop) else signal.SIGINT
        if not args.quiet and sys.stderr.isatty():
            sys.stderr.write("\r\033[K")
    finally:
        for number, handler in saved.items():
            signal.signal(number, handler)
        _close_quietly(client if given is None else None, cluster)
    if not stopped:
        results = [piece or [] for piece in results]
    return results, pieces, int(stopped)


def _close_quietly(client, cluster) -> None:
    """Closes what the run started; a stop's cancelled tasks and lost
    connections say nothing (they are the stop itself)."""
    import logging

    quiet = logging.getLogger("distributed")
    level = quiet.level
    quiet.setLevel(logging.CRITICAL)
    try:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    except Exception:  # noqa: BLE001 - the run is over either way
        pass
    finally:
        quiet.setLevel(level)


def _columns(tool: str) -> List[str]:
    """The report's columns, from zvk-process itself, for an empty batch."""
    with tempfile.TemporaryDirectory(prefix="zvktech-batch-") as scratch:
        items = os.path.join(scratch, "items.tsv")
        report = os.path.join(scratch, "report.csv")
        open(items, "w").close()
        subprocess.run([tool, "-q", "--out-dir", scratch, "--items", items, "--report", report],
                       check=True)
        with open(report, encoding="utf-8") as file:
            return _parse_csv(file.read())[0]


def main(argv: Optional[Sequence[str]] = None) -> int:
    try:
        return run(parse_arguments(sys.argv[1:] if argv is None else argv))
    except UsageError as error:
        sys.stderr.write(f"zvktech.batch: {error}\n")
        return _EXIT_BAD_INPUT
    except KeyboardInterrupt:
        sys.stderr.write("\nzvktech.batch: interrupted; a new run goes on from there\n")
        return 130


if __name__ == "__main__":
    sys.exit(main())
