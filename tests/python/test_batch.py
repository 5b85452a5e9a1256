"""python3 -m zvktech.batch: the corpus as Dask tasks gives what
zvk-process --out-dir gives, also when a task is killed and retried."""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed", reason="python3-distributed is missing")

from zvktech import batch  # noqa: E402

GOOD_FILES = 120
SECONDS = 0.12
MISSING = "no-such-take.wav"


def tree(root):
    """Every regular file under root by relative path, with its bytes."""
    root = Path(root)
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


def hidden(root):
    return [str(p) for p in Path(root).rglob(".*")]


def table(path, out_dir):
    """The report's rows without the time taken, the output directory's name left out."""
    rows = batch._parse_csv(Path(path).read_text())
    seconds = rows[0].index("seconds")
    output = rows[0].index("output")
    for row in rows[1:]:
        row[output] = str(Path(row[output]).relative_to(out_dir))
    return [row[:seconds] + row[seconds + 1 :] for row in rows]


@pytest.fixture(scope="module")
def corpus(zvk_process, tmp_path_factory):
    """The batch tests' corpus, written by the C++ tests' generator beside zvk-process."""
    build = Path(zvk_process).parents[2]
    generator = build / "tests" / "tools" / "zvk_batch_corpus"
    if not os.access(generator, os.X_OK):
        pytest.skip(f"{generator} is not built")
    root = tmp_path_factory.mktemp("corpus")
    subprocess.run([generator, root / "in", str(GOOD_FILES), str(SECONDS)], check=True,
                   stdout=subprocess.DEVNULL)
    cli = subprocess.run([zvk_process, "-j", "4", "--out-dir", root / "cli", "--report",
                          root / "cli.csv", root / "in", MISSING], cwd=root,
                         stderr=subprocess.PIPE, text=True)
    assert cli.returncode == 1, cli.stderr
    return root, cli.stderr


def run_batch(arguments, cwd):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-m", "zvktech.batch", *map(str, arguments)],
                          cwd=cwd, env=env, stderr=subprocess.PIPE, text=True, timeout=300)


def test_a_local_cluster_of_four_workers_writes_what_the_cli_writes(corpus, zvk_process):
    root, cli_err = corpus
    run = run_batch(["-j", 4, "--chunk", 7, "--zvk-process", zvk_process, "--out-dir",
                     root / "dask", "--report", root / "dask.csv", root / "in", MISSING], root)
    assert run.returncode == 1, run.stderr
    outputs = tree(root / "dask")
    assert len(outputs) >= GOOD_FILES
    assert outputs == tree(root / "cli")
    assert table(root / "dask.csv", root / "dask") == table(root / "cli.csv", root / "cli")
    # The failure lines, then the same counts in the last line (a library's
    # warning may come in between).
    ours = [line for line in run.stderr.splitlines() if line.startswith("zvk-process: ")]
    theirs = cli_err.splitlines()
    assert sorted(ours[:-1]) == sorted(theirs[:-1])
    assert ours[-1].split(";")[0] == theirs[-1].split(";")[0]

    # A second run finds every output there and skips it.
    again = run_batch(["-j", 2, "--zvk-process", zvk_process, "--out-dir", root / "dask",
                       "--report", root / "again.csv", root / "in", MISSING], root)
    assert again.returncode == 1, again.stderr
    statuses = [row[3] for row in table(root / "again.csv", root / "dask")[1:]]
    assert statuses.count("skipped") == len(outputs)
    assert tree(root / "dask") == outputs


def test_the_json_report_is_the_clis(corpus, zvk_process, tmp_path):
    """The rows come back from the tasks as CSV text; the client's JSON of
    them is what zvk-process writes itself."""
    root, _ = corpus
    inputs = [root / "in" / "broken" / "notes.wav", root / "in" / "broken" / "truncated.wav",
              *sorted((root / "in" / "set1").rglob("*.wav"))[:3]]
    reports = {}
    for kind in ("csv", "json"):
        subprocess.run([zvk_process, "-q", "--overwrite", "--out-dir", tmp_path / "out",
                        "--report", tmp_path / f"r.{kind}", *inputs], check=False)
        reports[kind] = (tmp_path / f"r.{kind}").read_text()
    rows = batch._parse_csv(reports["csv"])
    header, rows = rows[0], [dict(zip(rows[0], row)) for row in rows[1:]]
    # The time taken is the one field two runs differ in.
    json_rows = [line.rsplit('"seconds": ', 1)[0] for line in reports["json"].splitlines()]
    ours = batch.report_text("r.json", header, rows).splitlines()
    assert [line.rsplit('"seconds": ', 1)[0] for line in ours] == json_rows
    assert batch.report_text("r.csv", header, rows).splitlines()[0] == reports["csv"].splitlines()[0]
    assert batch.report_text("r.json", header, []) == "[]\n"


def killed_once(marker, tool, cwd, out_dir, options, lines):
    """A task whose first attempt is killed while zvk-process is writing: the
    run is killed with SIGKILL, leaving its temporary file, and the worker
    process dies with it. Later attempts run normally."""
    try:
        os.unlink(marker)
    except FileNotFoundError:
        return batch.process_items(tool, cwd, out_dir, options, lines)
    items = Path(out_dir).parent / "items.tsv"
    items.write_text("".join(line + "\n" for line in lines))
    run = subprocess.Popen([tool, "-q", *options, "--out-dir", out_dir, "-j", "1", "--items", items])
    deadline = time.monotonic() + 60
    while not hidden(out_dir) and time.monotonic() < deadline and run.poll() is None:
        time.sleep(0.001)
    run.send_signal(signal.SIGKILL)
    run.wait()
    # What the killed run left, for the test to see.
    Path(marker + ".left").write_text("\n".join(hidden(out_dir)))
    os._exit(1)


def test_a_task_killed_and_retried_writes_the_same_bytes(zvk_process, soundfile, tmp_path):
    import numpy as np

    # A long file, so that the first attempt is surely killed while writing it.
    rate = 48000
    t = np.arange(40 * rate) / rate
    music = (0.3 * np.sin(2 * np.pi * 220 * t) * (0.5 + 0.5 * np.sin(2 * np.pi * 0.3 * t)))
    soundfile.write(tmp_path / "long.wav", np.stack([music, music[::-1]], axis=1), rate,
                    subtype="PCM_16")
    out = tmp_path / "out"
    args = batch.parse_arguments(["--out-dir", str(out), "--set", "input-gain-db=3",
                                  str(tmp_path / "long.wav")])
    lines = batch.plan(zvk_process, args)
    marker = tmp_path / "kill-the-first-attempt"
    marker.touch()

    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=":0")
    try:
        with distributed.Client(cluster) as client:
            future = client.submit(killed_once, str(marker), zvk_process, str(tmp_path),
                                   str(out), tuple(args.file_options), tuple(lines))
            rows = future.result(timeout=240)
    finally:
        cluster.close()
    # The first attempt ran, and was killed with its temporary file in place.
    assert not marker.exists()
    assert Path(str(marker) + ".left").read_text() != ""
    assert [row["status"] for row in rows] == ["ok"]
    assert hidden(out) == []
    single = tmp_path / "single.wav"
    subprocess.run([zvk_process, "-q", "--set", "input-gain-db=3", tmp_path / "long.wav", single],
                   check=True)
    output = Path(lines[0].split("\t")[2])
    assert out in output.parents
    assert output.read_bytes() == single.read_bytes()


@pytest.mark.parametrize(
    "argv, message",
    [
        (["in"], "--out-dir DIR is needed"),
        (["--out-dir", "o"], "needs inputs"),
        (["--out-dir", "o", "-j", "0", "in"], "-j needs a whole number"),
        (["--out-dir", "o", "--report", "r.txt", "in"], "--report needs"),
        (["--out-dir", "o", "--trace", "t.csv", "in"], "unknown option --trace"),
        (["--out-dir", "o", "--float=1", "in"], "takes no value"),
    ],
)
def test_bad_command_lines_are_refused(argv, message):
    with pytest.raises(batch.UsageError, match=message):
        batch.parse_arguments(argv)


def test_each_file_option_reaches_zvk_process():
    args = batch.parse_arguments(["--set", "sensitivity=40", "--buffer=256", "-t", "flac",
                                  "--independent", "--overwrite", "-q", "--out-dir", "o",
                                  "--preset", "speech", "--calibrate", "--limiter",
                                  "--limiter-ceiling=-3", "-C", "6",
                                  "--scheduler", "tcp://h:8786", "a.wav", "--", "-odd.wav"])
    assert args.file_options == ["--set", "sensitivity=40", "--buffer", "256", "-t", "flac",
                                 "--independent", "--overwrite", "--preset", "speech",
                                 "--calibrate", "--limiter", "--limiter-ceiling", "-3", "-C", "6"]
    assert args.inputs == ["a.wav", "-odd.wav"]
    assert (args.out_dir, args.scheduler, args.quiet) == ("o", "tcp://h:8786", True)


def write_wav(path, frames=800, rate=8000):
    """A short mono 16-bit WAV of a tone."""
    import wave

    import numpy as np

    os.makedirs(os.path.dirname(path), exist_ok=True)
    t = np.arange(frames) / rate
    codes = (8000 * np.sin(2 * np.pi * 440 * t)).astype("<i2")
    with wave.open(os.fsdecode(path), "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(codes.tobytes())


def test_hostile_names_stay_inside_the_output_directory_and_the_json_is_utf8(
        zvk_process, tmp_path):
    """A directory "x.wav<tab><tab>" holding "tmp/NAME<newline># .wav" would
    steer a raw plan's output to /tmp/NAME; a name that is not UTF-8 reads
    back from the JSON report as its bytes."""
    import json

    target = f"/tmp/zvktech-batch-planted-{os.getpid()}.wav"
    hostile = f"x.wav\t\t{target}\n# .wav"
    archive = tmp_path / "archive"
    write_wav(archive / hostile)
    stray = os.fsencode(archive) + b"/caf\xe9-\xff.wav"
    write_wav(stray)
    out = tmp_path / "out"
    run = run_batch(["-j", 1, "-q", "--zvk-process", zvk_process, "--out-dir", out,
                     "--report", tmp_path / "r.json", archive], tmp_path)
    planted = os.path.exists(target)
    if planted:
        os.unlink(target)
    assert run.returncode == 0, run.stderr
    assert not planted, "written outside the output directory"
    assert (out / hostile).is_file()
    assert os.path.isfile(os.fsencode(out) + b"/caf\xe9-\xff.wav")
    rows = json.loads((tmp_path / "r.json").read_bytes().decode("utf-8"))
    assert sorted(os.fsencode(row["path"]) for row in rows) == sorted(
        [os.fsencode(archive / hostile), stray])
    assert all(out in Path(row["output"]).parents for row in rows)


@pytest.mark.parametrize("report, message", [("missing/r.csv", "No such file or directory"),
                                             ("dir.csv", "is a directory"),
                                             ("list.csv", "names the list")])
def test_a_report_that_cannot_be_written_is_refused_before_the_run(zvk_process, tmp_path,
                                                                   report, message):
    write_wav(tmp_path / "in" / "a.wav")
    (tmp_path / "dir.csv").mkdir()
    (tmp_path / "list.csv").write_text(str(tmp_path / "in" / "a.wav") + "\n")
    run = run_batch(["-j", 1, "--zvk-process", zvk_process, "--out-dir", tmp_path / "out",
                     "--report", tmp_path / report, "--from", tmp_path / "list.csv"], tmp_path)
    assert run.returncode == 2, run.stderr
    assert message in run.stderr
    assert not (tmp_path / "out").exists()
    assert (tmp_path / "list.csv").read_text() == str(tmp_path / "in" / "a.wav") + "\n"
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".")] == []


def test_ctrl_c_writes_the_report_with_stopped_rows_as_the_cli_does(zvk_process, tmp_path):
    # Many files, one a task, so that the run is surely under way when the
    # terminal's Ctrl-C reaches the whole process group.
    for n in range(300):
        write_wav(tmp_path / "in" / f"take{n:03d}.wav", frames=8000)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.Popen(
        [sys.executable, "-m", "zvktech.batch", "-j", "2", "--chunk", "1", "--zvk-process",
         zvk_process, "--out-dir", tmp_path / "out", "--report", tmp_path / "run.csv",
         tmp_path / "in"], cwd=tmp_path, env=env, stderr=subprocess.PIPE, text=True,
        start_new_session=True)
    first = run.stderr.readline()  # the first file's line: the tasks are running
    assert ": mono; lift " in first, first
    os.killpg(run.pid, signal.SIGINT)
    rest = run.stderr.read()
    assert run.wait(timeout=120) == 130, rest
    assert "Traceback" not in rest, rest
    last = rest.strip().splitlines()[-1]
    assert last.startswith("zvk-process: stopped by SIGINT after "), last
    assert last.endswith(" of 300 files; no partial output left behind, and a new run goes on "
                         "from there"), last
    rows = batch._parse_csv((tmp_path / "run.csv").read_text())
    assert rows[0] == batch._columns(zvk_process)
    status = [row[rows[0].index("status")] for row in rows[1:]]
    assert len(status) == 300 and "ok" in status and "stopped" in status
    assert set(status) == {"ok", "stopped"}
    assert int(last.split(" after ")[1].split()[0]) == status.count("ok")
    # In plan order, each stopped row naming its file and nothing else.
    paths = [row[0] for row in rows[1:]]
    assert paths == sorted(paths)
    for row in rows[1:]:
        if row[rows[0].index("status")] == "stopped":
            assert row[rows[0].index("duration_s")] == ""
    assert hidden(tmp_path / "out") == []


# The cases of tests/tools/batch_progress_test.cc, which holds the CLI's line.
@pytest.mark.parametrize("done, total, audio, elapsed, line", [
    (0, 10, 0.0, 1.0, "0/10 files, 0.00 h of audio, - real time, -:-- left"),
    (5, 10, 3600.0, 10.0, "5/10 files, 1.00 h of audio, 360.0x real time, 0:10 left"),
    (100, 400, 9000.0, 1500.0, "100/400 files, 2.50 h of audio, 6.0x real time, 1:15:00 left"),
    (4, 4, 60.0, 2.0, "4/4 files, 0.02 h of audio, 30.0x real time, 0:00 left"),
])
def test_the_progress_line_has_the_clis_figures(done, total, audio, elapsed, line):
    assert batch.progress_line(done, total, audio, elapsed) == "zvk-process: " + line
