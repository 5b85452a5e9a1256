#!/usr/bin/python3
"""The VST3 and LV2 sidechain plugins in Ardour, headless.

Ardour's Lua session tool (luasession) on the dummy backend at 48000 Hz
and a buffer of 256 frames runs session.lua: a programme track with the
plugin, a noise track whose pre-fader send feeds the plugin's sidechain,
and a 32-bit float export of the master. Each export must equal
zvk-process --buffer 256 on the same two channels bit for bit, after the
first 4096 frames (Ardour fades an export in there; the material starts
later). Checked for each format:

  active    controls set on the running plugin, exported, saved; reloaded
            and exported again
  inactive  controls set on a deactivated plugin and saved; reloaded,
            activated, exported, and the controls read back
  presets   (VST3) every factory preset loaded, without a hang, its
            controls read back from Ardour and its output exported
  bypass    the plugin's own bypass: the programme passes unchanged

Ardour 7.3's export corrupts its heap now and then (seen in about one
run in six, without any plugin too): the tool dies once the export is
written, while it cleans up or closes the session. A run's export is its
last action; a run that dies after it is made once more from the session
as it was, and the test says so (lua() below).

Environment: ZVK_PROCESS, ZVK_PRINT_PRESETS, VST3_BUNDLE, LV2_BUNDLE.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import soundfile

RATE = 48000
BUFFER = 256
# Ardour's time unit: superclock ticks per second, per frame at RATE.
SUPERCLOCK_RATE = 282240000
TICKS_PER_FRAME = SUPERCLOCK_RATE // RATE
# The material starts here, after the export's fade-in of 4096 frames.
LEAD = 8192
FADE_IN = 4096
TAIL = 4096
SECONDS = 4
STEP_TIMEOUT = 180
ARDOUR_LIB = "/usr/lib/ardour7"
LUASESSION = ARDOUR_LIB + "/luasession"
SESSION = "zvk"
EXPORT_PRESET_ID = "6a1e1d5c-0b9e-4f5e-9c1e-7a2f3c4d5e6f"
# Ardour's own "BWAV 32float Export" format.
FLOAT_FORMAT_ID = "20b4ab09-6452-4cb3-bd66-b921cdbd2942"
HERE = os.path.dirname(os.path.abspath(__file__))

FORMATS = {
    "vst3": {"id": "ZVK tech leveller (sidechain)", "bypass": (0, 1)},
    "lv2": {"id": "urn:zvktech:sidechain", "bypass": (0, 0)},  # engine-enable 0
}
# Controls raised as a user would for loud noise (and a second set for the
# plugin while deactivated), by zvk-process's names.
RAISED = {"sensitivity-percent": 100, "extra-band-enable": 1, "reference-gain-db": 3,
          "ceiling-percent": 90}
WHILE_INACTIVE = {"sensitivity-percent": 90, "reference-gain-db": 6, "mix-offset-percent": 10,
                  "limiter-enable": 0}

notes = []


class Failure(Exception):
    pass


def run(arguments, **kwargs):
    return subprocess.run(arguments, check=True, capture_output=True, text=True, **kwargs)


class Ardour:
    """luasession and the plugin scan in a private HOME."""

    def __init__(self, work):
        self.work = work
        self.home = os.path.join(work, "home")
        export_dir = os.path.join(self.home, ".config", "ardour7", "export")
        os.makedirs(export_dir)
        with open(os.path.join(export_dir, "zvk-float.preset"), "w") as preset:
            preset.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{EXPORT_PRESET_ID}" name="zvk float">
  <ExportFormat id="{FLOAT_FORMAT_ID}"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
""")
        plugins = os.path.join(work, "plugins")
        self.vst3_path = os.path.join(plugins, "vst3")
        self.lv2_path = os.path.join(plugins, "lv2")
        vst3 = os.path.join(self.vst3_path, "zvktech.vst3")
        shutil.copytree(os.environ["VST3_BUNDLE"], vst3)
        shutil.copytree(os.environ["LV2_BUNDLE"], os.path.join(self.lv2_path, "zvktech.lv2"))
        # The scanner's cache carries whole seconds; Ardour takes a cache
        # older than the module as stale and leaves the plugin out.
        for root, _, files in os.walk(vst3):
            for f in files:
                os.utime(os.path.join(root, f), (1577836800, 1577836800))
        self.env = dict(os.environ, HOME=self.home, LD_LIBRARY_PATH=ARDOUR_LIB,
                        ARDOUR_DATA_PATH="/usr/share/ardour7", ARDOUR_CONFIG_PATH="/etc/ardour7",
                        ARDOUR_DLL_PATH=ARDOUR_LIB, VST3_PATH=self.vst3_path,
                        LV2_PATH=self.lv2_path)
        scan = subprocess.run([ARDOUR_LIB + "/ardour-vst3-scanner", "-f", vst3], env=self.env,
                              capture_output=True, text=True, timeout=60)
        if scan.returncode != 0 or "Found Plugin" not in scan.stdout + scan.stderr:
            raise Failure("ardour-vst3-scanner: " + scan.stdout + scan.stderr)

    def lua(self, session_dir, *arguments):
        """One run of session.lua; returns its output. Each run's export is its
        last action. When the tool dies by a signal (Ardour's own crash, in its
        export code, mostly once the export is written) the run is made once
        more from the session as it was; if that one dies too, only after a
        complete export does the run stand. Either is reported."""
        backup = session_dir + ".before"
        shutil.rmtree(backup, ignore_errors=True)
        if os.path.isdir(session_dir):
            shutil.copytree(session_dir, backup, symlinks=True)
        exports = [a[len("export:"):] for a in arguments if a.startswith("export:")]
        for attempt in (1, 2):
            command = [LUASESSION, os.path.join(HERE, "session.lua"), arguments[0], session_dir,
                       SESSION, *arguments[1:]]
            try:
                done = subprocess.run(command, env=self.env, capture_output=True, text=True,
                                      timeout=STEP_TIMEOUT, stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired as timeout:
                output = (timeout.stdout or b"").decode(errors="replace")
                loading = re.findall(r"^loading (.*)$", output, re.M)
                loaded = re.findall(r"^loaded (.*)$", output, re.M)
                hung = f" (hung loading the preset {loading[-1]!r})" if len(loading) > len(
                    loaded) else ""
                raise Failure(f"luasession {' '.join(arguments)}: no end after {STEP_TIMEOUT} s"
                              f"{hung}\n{Tail(output)}")
            output = done.stdout + done.stderr
            if done.returncode == 0 and re.search(r"^done$", done.stdout, re.M):
                return done.stdout
            signalled = done.returncode < 0
            written = signalled and exports and ExportComplete(exports[-1])
            step = " ".join(arguments)
            if not signalled or (attempt == 2 and not written):
                raise Failure(f"luasession {step}: exit {done.returncode}"
                              f"{' twice' if signalled else ''}\n{Tail(output)}")
            when = "after its export was written" if written else "before its export was written"
            if attempt == 2:
                notes.append(f"luasession {step}: died by signal {-done.returncode} again {when}; "
                             "that export is checked")
                return done.stdout
            notes.append(f"luasession {step}: died by signal {-done.returncode} {when}; "
                         "run once more")
            shutil.rmtree(session_dir)
            if os.path.isdir(backup):
                shutil.copytree(backup, session_dir, symlinks=True)
            for folder in exports:
                shutil.rmtree(folder, ignore_errors=True)
        raise AssertionError("unreachable")


def Tail(text, lines=40):
    kept = [line for line in text.splitlines() if not line.startswith("lua/")]
    return "\n".join(kept[-lines:])


def Signals(work):
    """Four seconds of zvk-process's demo, where a rumble rises from about
    -58 to -14 dBFS under a speech-like primary: (noise, programme)."""
    demo = os.path.join(work, "demo")
    run([os.environ["ZVK_PROCESS"], "-q", "--no-plots", "--demo", demo])
    both, rate = soundfile.read(os.path.join(demo, "demo-input.wav"), dtype="float32",
                                always_2d=True)
    assert rate == RATE, rate
    piece = both[2 * RATE:(2 + SECONDS) * RATE]
    return piece[:, 0].copy(), piece[:, 1].copy()


def WriteTakes(session_dir, noise, programme):
    """The signals over the recorded takes, the regions placed at LEAD and
    as long as the signals, fades off, the session as long as both and a tail."""
    takes = os.path.join(session_dir, "interchange", SESSION, "audiofiles")
    for name, samples in (("programme", programme), ("noise", noise)):
        files = [f for f in os.listdir(takes) if f.startswith("Take1_" + name)]
        if len(files) != 1:
            raise Failure(f"no single take of {name} in {takes}: {os.listdir(takes)}")
        soundfile.write(os.path.join(takes, files[0]), samples, RATE, subtype="FLOAT")
    path = os.path.join(session_dir, SESSION + ".ardour")
    with open(path) as f:
        xml = f.read()
    length = len(programme) * TICKS_PER_FRAME
    xml, regions = re.subn(r'length="a\d+@a0"', f'length="a{length}@a{LEAD * TICKS_PER_FRAME}"',
                           xml)
    if regions < 4:  # two sources' whole-file regions and the two in the playlists
        raise Failure(f"{regions} region lengths in {path}")
    xml = xml.replace('fade-in-active="1"', 'fade-in-active="0"')
    xml = xml.replace('fade-out-active="1"', 'fade-out-active="0"')
    end = (LEAD + len(programme) + TAIL) * TICKS_PER_FRAME
    xml, ranges = re.subn(r'(name="session" start="a0" end=")a\d+', rf"\g<1>a{end}", xml)
    if ranges != 1:
        raise Failure(f"no session range in {path}")
    with open(path, "w") as f:
        f.write(xml)


def Presets():
    lines = run([os.environ["ZVK_PRINT_PRESETS"]]).stdout.splitlines()
    presets = []
    for line in lines:
        name, values = line.split("\t")
        presets.append((name, {k: int(v) for k, v in (p.split("=") for p in values.split())}))
    return presets


class Reference:
    """zvk-process on the two channels as the plugin sees them, linked
    (channel 0 the reference), every control set as the plugins set them
    on activation: the defaults, then `settings`."""

    def __init__(self, work, noise, programme, defaults):
        self.work = work
        self.defaults = defaults
        stream = np.zeros((LEAD + len(programme) + TAIL, 2), np.float32)
        stream[LEAD:LEAD + len(programme), 0] = noise
        stream[LEAD:LEAD + len(programme), 1] = programme
        self.programme = stream[:, 1].copy()
        self.input = os.path.join(work, "reference-input.wav")
        soundfile.write(self.input, stream, RATE, subtype="FLOAT")
        self.cache = {}

    def output(self, settings):
        every = dict(self.defaults, **settings)
        key = tuple(sorted(every.items()))
        if key not in self.cache:
            out = os.path.join(self.work, f"reference-{len(self.cache)}.wav")
            arguments = [os.environ["ZVK_PROCESS"], "-q", "--float", "--buffer", str(BUFFER),
                         "--layout", "linked"]
            for name, value in every.items():
                arguments += ["--set", f"{name}={value}"]
            run(arguments + [self.input, out])
            self.cache[key] = soundfile.read(out, dtype="float32", always_2d=True)[0][:, 0]
        return self.cache[key]


def ExportComplete(folder):
    """A single export in `folder` whose header gives the session's length."""
    try:
        files = [f for f in os.listdir(folder) if f.endswith(".wav")]
        return len(files) == 1 and soundfile.info(os.path.join(folder, files[0])).frames == (
            LEAD + SECONDS * RATE + TAIL)
    except (OSError, RuntimeError):
        return False


def Exported(folder):
    files = [f for f in os.listdir(folder) if f.endswith(".wav")] if os.path.isdir(folder) else []
    if len(files) != 1:
        raise Failure(f"no single export in {folder}: {files}")
    samples, rate = soundfile.read(os.path.join(folder, files[0]), dtype="float32",
                                   always_2d=True)
    if rate != RATE:
        raise Failure(f"export at {rate} Hz")
    return samples[:, 0]


def ExpectSame(what, exported, expected):
    if len(exported) != len(expected):
        raise Failure(f"{what}: {len(exported)} frames exported, {len(expected)} expected")
    a = exported[FADE_IN:].view(np.uint32)
    b = expected[FADE_IN:].view(np.uint32)
    differ = np.flatnonzero(a != b)
    if differ.size:
        k = differ[0] + FADE_IN
        raise Failure(f"{what}: {differ.size} frames differ, the first at {k}: "
                      f"{exported[k]!r} against {expected[k]!r}")


def LiftDb(output, programme, seconds):
    """The output's level against the programme's over one second of the material."""
    first = LEAD + seconds * RATE
    piece = slice(first, first + RATE)
    return 20 * np.log10(np.sqrt(np.mean(output[piece].astype(np.float64) ** 2)) /
                         np.sqrt(np.mean(programme[piece].astype(np.float64) ** 2)))


def HostValues(kind, settings, ids):
    """What Ardour shows for the module's values: the VST3 bypass is
    engine-enable inverted."""
    shown = {}
    for name, value in settings.items():
        if kind == "vst3" and name == "engine-enable":
            shown[ids[name]] = 1 - value
        else:
            shown[ids[name]] = value
    return shown


def ReadParams(output):
    return {int(i): float(v) for i, v in re.findall(r"^param (\d+) (\S+)$", output, re.M)}


def TestFormat(ardour, kind, base, reference, presets, ids):
    plugin = FORMATS[kind]
    root = os.path.join(ardour.work, kind)
    inserted = os.path.join(root, "inserted", SESSION)
    shutil.copytree(base, inserted, symlinks=True)
    ardour.lua(inserted, "insert", kind, plugin["id"])
    defaults = presets[0][1]

    def Scenario(name):
        session = os.path.join(root, name, SESSION)
        shutil.copytree(inserted, session, symlinks=True)
        return session, os.path.join(root, name)

    def Sets(settings):
        return [f"set:{i}={v}" for i, v in HostValues(kind, settings, ids).items()]

    # Controls set while the plugin runs, then saved and reloaded.
    session, folder = Scenario("active")
    ardour.lua(session, "run", *Sets(RAISED), "wait:200", "save", f"export:{folder}/first")
    expected = reference.output(RAISED)
    ExpectSame(f"{kind} active", Exported(f"{folder}/first"), expected)
    ardour.lua(session, "run", f"export:{folder}/reloaded")
    ExpectSame(f"{kind} active, reloaded", Exported(f"{folder}/reloaded"), expected)
    print(f"{kind}: controls raised, output equals zvk-process before and after reload; lift "
          f"{LiftDb(expected, reference.programme, 0):+.1f} dB in the first second, "
          f"{LiftDb(expected, reference.programme, SECONDS - 1):+.1f} dB in the last")

    # Controls set while the plugin is deactivated.
    session, folder = Scenario("inactive")
    ardour.lua(session, "run", "deactivate", "wait:200", *Sets(WHILE_INACTIVE), "wait:200",
               "save")
    output = ardour.lua(session, "run", "activate", "wait:200", "params", f"export:{folder}/out")
    settings = dict(defaults, **WHILE_INACTIVE)
    shown = ReadParams(output)
    for index, value in HostValues(kind, settings, ids).items():
        if shown.get(index) != value:
            raise Failure(f"{kind} inactive, reloaded: parameter {index} reads {shown.get(index)}, "
                          f"set {value}")
    ExpectSame(f"{kind} inactive, reloaded", Exported(f"{folder}/out"),
               reference.output(WHILE_INACTIVE))
    print(f"{kind}: controls set while deactivated survive save and reload")

    # The factory presets (the LV2 plugins have none), one session each:
    # the Lua tool crashes at close more often after several exports.
    if kind == "vst3":
        for i, (name, values) in enumerate(presets):
            session, folder = Scenario(f"preset-{i}")
            output = ardour.lua(session, "run", f"preset:{name}", "wait:300", "params",
                                f"export:{folder}/out")
            shown = ReadParams(output)
            for index, value in HostValues(kind, values, ids).items():
                if shown.get(index) != value:
                    raise Failure(f"{kind} preset {name!r}: Ardour shows {shown.get(index)} for "
                                  f"parameter {index}, the preset holds {value}")
            ExpectSame(f"{kind} preset {name!r}", Exported(f"{folder}/out"),
                       reference.output(values))
        print(f"{kind}: {len(presets)} presets loaded, their controls shown and their output "
              "equal to zvk-process")

    # The plugin's own bypass.
    session, folder = Scenario("bypass")
    index, value = plugin["bypass"]
    ardour.lua(session, "run", f"set:{index}={value}", "wait:200", f"export:{folder}/out")
    bypassed = Exported(f"{folder}/out")
    ExpectSame(f"{kind} bypassed", bypassed, reference.output({"engine-enable": 0}))
    ExpectSame(f"{kind} bypassed, against the programme", bypassed, reference.programme)
    print(f"{kind}: bypass passes the programme bit for bit")


def main():
    if not os.access(LUASESSION, os.X_OK):
        print(f"FAIL: no {LUASESSION} (Debian's ardour; make test installs it)")
        return 1
    work = tempfile.mkdtemp(prefix="zvk-ardour-")
    try:
        ardour = Ardour(work)
        noise, programme = Signals(work)
        presets = Presets()
        reference = Reference(work, noise, programme, presets[0][1])
        ids = {name: i for i, name in enumerate(presets[0][1])}
        base = os.path.join(work, "recorded", SESSION)
        os.makedirs(os.path.dirname(base))
        ardour.lua(base, "record")
        WriteTakes(base, noise, programme)
        for kind in FORMATS:
            TestFormat(ardour, kind, base, reference, presets, ids)
    except (Failure, subprocess.CalledProcessError) as failure:
        detail = failure.stderr if isinstance(failure, subprocess.CalledProcessError) else ""
        for note in notes:
            print("note:", note)
        print(f"FAIL: {failure}\n{detail}")
        print(f"(the sessions are kept in {work})")
        return 1
    for note in notes:
        print("note:", note)
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
