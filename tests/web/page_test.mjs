// The page in headless Chromium or Firefox, as a user drives it:
//   offline: a track and a reference file chosen in the file inputs, the
//     speech preset and a reference gain of 6 dB, Process; the WAV behind
//     the download link must hold exactly zvk-process --float's samples for
//     the same files and controls, and sox must read it;
//   live: the demo track with a fake microphone that plays a file of
//     silence, loud noise and silence again; the lift must rise by at least
//     6 dB while the noise plays and fall back once it stops.
// Screenshots of both views (the offline one also at a phone's width and
// with the demo) go to OUT.
//
//   node tests/web/page_test.mjs PAGE_DIR ZVK_PROCESS OUT
//   bash tests/web/sound_session.sh node --experimental-websocket \
//     tests/web/page_test.mjs --firefox PAGE_DIR ZVK_PROCESS OUT
//
// Chromium's fake microphone plays a file. Firefox's plays a steady tone
// at -23 dBFS RMS, here at 100 Hz, a hum the module hears, with the live
// reference gain at +12 dB; the test mutes and unmutes the page's
// microphone track (a muted track is silence) for the same 4 s of quiet,
// 6 s of noise and 6 s of quiet. Firefox's audio needs a sound server to
// run at all: sound_session.sh starts a private one. The fake microphone
// is made inside the browser, so a server that stalls on a loaded machine
// cannot starve it, as it did a file played into the server's own source.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import * as chromium from './devtools.mjs';
import * as firefox from './bidi.mjs';

const args = process.argv.slice(2);
const inFirefox = args[0] === '--firefox';
const [pageDir, zvkProcess, outDir] = args.slice(inFirefox ? 1 : 0).map((p) => p && resolve(p));
if (!outDir) {
  console.error('usage: node tests/web/page_test.mjs [--firefox] PAGE_DIR ZVK_PROCESS OUT');
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });
const { readWav } = await import(join(pageDir, 'wav.js'));

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures += 1;
}

// --- fixtures ----------------------------------------------------------
const file = (name) => join(outDir, name);
const sox = (...args) => execFileSync('sox', args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
// A voice-like tone with syllable-rate tremolo, and a room that is quiet for
// 3 s and then rumbles (16-bit, as recorded files usually are).
sox('-n', '-r', '48000', '-b', '16', file('primary.wav'), 'synth', '8', 'sine', '180', 'sine', '900',
    'remix', '-', 'tremolo', '4', '70', 'gain', '-n', '-12');
sox('-n', '-r', '48000', '-b', '16', file('reference.wav'), 'synth', '5', 'brownnoise', 'gain', '-n',
    '-10', 'pad', '3@0');
// The fake microphone: 4 s of silence, 6 s of a loud rumble (brown noise
// at about -6 dBFS RMS, peaks at -1 dBFS), 6 s of silence; Chromium plays it
// from the start when the page opens it.
sox('-n', '-r', '48000', '-b', '16', '-c', '1', file('microphone.wav'), 'synth', '6', 'brownnoise',
    'gain', '-n', '-1', 'pad', '4@0', '6');
const controlsArgs = ['--preset', 'speech', '--set', 'reference-gain-db=6'];
execFileSync(zvkProcess, ['-q', '--float', ...controlsArgs, '--primary', file('primary.wav'),
                          '--reference', file('reference.wav'), file('expected.wav')]);

// --- a static server for the page ----------------------------------------
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.json': 'application/json' };
const server = createServer((request, response) => {
  const path = join(pageDir, decodeURIComponent(new URL(request.url, 'http://x').pathname));
  try {
    const body = readFileSync(path.endsWith('/') ? join(path, 'index.html') : path);
    response.writeHead(200, { 'content-type': types[extname(path) || '.html'] || 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://localhost:${server.address().port}/`;

const browser = inFirefox
  ? new firefox.Browser({ 'media.navigator.audio.fake_frequency': 100 })
  : new chromium.Browser(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
                          `--use-file-for-fake-audio-capture=${file('microphone.wav')}`]);
const ready = "document.getElementById('status').dataset.state === 'ready'";
try {
  // --- offline ---------------------------------------------------------
  const offline = await browser.open(`${origin}#offline`);
  await offline.waitFor(ready);
  await offline.setFiles('#primary-file', [file('primary.wav')]);
  await offline.waitFor("document.getElementById('primary-info').textContent.includes('primary.wav')");
  await offline.evaluate("document.querySelector('input[name=reference][value=file]').click()");
  await offline.setFiles('#reference-file-input', [file('reference.wav')]);
  await offline.waitFor("document.getElementById('reference-file-info').textContent.includes('reference.wav')");
  await offline.evaluate(`(() => {
    const preset = document.querySelector('#offline-controls select[data-role=preset]');
    preset.value = 'speech';
    preset.dispatchEvent(new Event('change'));
    const gain = document.querySelector('#offline-controls input[data-id="11"]');
    gain.value = 6;
    gain.dispatchEvent(new Event('input'));
  })()`);
  await offline.evaluate("document.getElementById('process').click()");
  const state = await offline.waitFor(
    "['done', 'error'].includes(document.getElementById('status').dataset.state) && document.getElementById('status').textContent");
  check(state.startsWith('Done'), `offline processing: ${state}`);
  const base64 = await offline.evaluate(`(async () => {
    const bytes = new Uint8Array(await (await fetch(document.getElementById('download').href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  })()`);
  writeFileSync(file('offline.wav'), Buffer.from(base64, 'base64'));
  let soxInfo = '';
  try { soxInfo = sox('--i', file('offline.wav')); } catch (error) { soxInfo = String(error.stderr || error); }
  check(/Channels\s*:\s*1/.test(soxInfo) && /48000/.test(soxInfo), 'sox reads the downloaded WAV (1 channel, 48000 Hz)');
  const buffer = (path) => { const b = readFileSync(path); return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength); };
  const got = readWav(buffer(file('offline.wav'))).channels[0];
  const want = readWav(buffer(file('expected.wav'))).channels[0];
  let differ = 0, first = -1;
  for (let i = 0; i < Math.min(got.length, want.length); ++i) {
    if (Object.is(got[i], want[i])) continue;
    if (first < 0) first = i;
    differ += 1;
  }
  check(got.length === want.length && differ === 0,
        `offline output is zvk-process --float ${controlsArgs.join(' ')}: ${got.length} and ${want.length} frames, ` +
        `${differ} differ${first >= 0 ? ` (first at ${first}: ${got[first]} vs ${want[first]})` : ''}`);
  let peak = 0;
  for (const x of got) peak = Math.max(peak, Math.abs(x));
  check(peak > 0.01, `the result is not silent (peak ${peak.toFixed(3)})`);
  writeFileSync(file('offline.png'), await offline.screenshot());
  await offline.setViewport({ width: 390, height: 844, deviceScaleFactor: 2 });
  await offline.evaluate("dispatchEvent(new Event('resize'))");
  const overflow = await offline.evaluate('document.documentElement.scrollWidth - document.documentElement.clientWidth');
  check(overflow <= 0, `nothing wider than a phone's 390 px (overflow ${overflow} px)`);
  writeFileSync(file('offline-phone.png'), await offline.screenshot());
  check(offline.errors.length === 0, `offline view without script errors ${offline.errors.join('; ')}`);

  // The demo against a synthesised room that starts after 4 s, with the
  // default preset: the picture docs/web.png shows.
  await offline.setViewport({ width: 1000, height: 1400 });
  await offline.evaluate(`(() => {
    document.getElementById('primary-demo').click();
    document.querySelector('input[name=reference][value=room]').click();
    const preset = document.querySelector('#offline-controls select[data-role=preset]');
    preset.value = 'default';
    preset.dispatchEvent(new Event('change'));
    document.getElementById('process').click();
  })()`);
  const demoState = await offline.waitFor(
    "['done', 'error'].includes(document.getElementById('status').dataset.state) && document.getElementById('status').textContent");
  check(/^Done: 20\.0 s/.test(demoState), `the demo against a synthesised room: ${demoState}`);
  writeFileSync(file('offline-demo.png'), await offline.screenshot());

  // A recording of the room as the reference: the recorder in the audio
  // thread hands the page what the microphone hears for as long as it runs.
  await offline.evaluate(`(() => {
    document.querySelector('input[name=reference][value=mic]').click();
    document.getElementById('record').click();
  })()`);
  await offline.waitFor("document.getElementById('record').textContent === 'Stop recording'");
  await new Promise((r) => setTimeout(r, 2000));
  await offline.evaluate("document.getElementById('record').click()");
  const recorded = await offline.waitFor("/^Recorded|^Cannot/.test(document.getElementById('record-info').textContent) && " +
                                         "[document.getElementById('record-info').textContent, zvkPage.recording?.samples.length / zvkPage.recording?.rate]");
  check(recorded[1] >= 1.5 && recorded[1] <= 10, `a recording of the room: ${recorded[0]} (${recorded[1]} s)`);
  await offline.evaluate("document.getElementById('process').click()");
  const recordedState = await offline.waitFor(
    "['done', 'error'].includes(document.getElementById('status').dataset.state) && document.getElementById('status').textContent");
  check(recordedState.startsWith('Done'), `the demo against the recording: ${recordedState}`);
  check(offline.errors.length === 0, `recording without script errors ${offline.errors.join('; ')}`);

  // --- live ------------------------------------------------------------
  const live = await browser.open(`${origin}#live`);
  await live.waitFor(ready);
  check(await live.evaluate("navigator.mediaDevices.getUserMedia && !document.getElementById('live').hidden"),
        'the live view is shown');
  if (inFirefox) {
    await live.evaluate(`(() => {
      const gain = document.querySelector('#live-controls input[data-id="11"]');
      gain.value = 12;
      gain.dispatchEvent(new Event('input'));
      const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = async (constraints) => {
        const stream = await open(constraints);
        const [track] = stream.getAudioTracks();
        track.enabled = false;
        setTimeout(() => { track.enabled = true; }, 4000);
        setTimeout(() => { track.enabled = false; }, 10000);
        return stream;
      };
    })()`);
  }
  await live.evaluate("document.getElementById('live-start').click()");
  const liveState = await live.waitFor(
    "['live', 'error'].includes(document.getElementById('status').dataset.state) && document.getElementById('status').textContent");
  check(liveState.startsWith('Live'), `live mode starts: ${liveState}`);
  // At least 17 s of reports, and on a loaded machine (where the worklet
  // and the fake device may start late) until the microphone has been
  // quiet, loud and quiet again with 4 s of reports after it, for up to 90 s.
  await live.waitFor('zvkPage.liveReports.length >= 5 * 17', 40000);
  try {
    await live.waitFor(`(() => {
      const r = zvkPage.liveReports, loud = (x) => x.micDb > -30, quiet = (x) => x.micDb < -60;
      const onset = r.findIndex((x, i) => i > 0 && loud(x) && quiet(r[i - 1]));
      const end = onset < 0 ? -1 : r.findIndex((x, i) => i > onset && quiet(x));
      return onset > 0 && end > onset && r.length >= end + 20;
    })()`, 90000);
  } catch (error) {
    // The checks below say what was seen.
  }
  const reports = await live.evaluate('zvkPage.liveReports');
  writeFileSync(file('live.json'), JSON.stringify(reports));
  // The microphone's segments as the page saw them.
  const loud = (r) => r.micDb > -30, quiet = (r) => r.micDb < -60;
  const onset = reports.findIndex((r, i) => i > 0 && loud(r) && quiet(reports[i - 1]));
  const end = onset < 0 ? -1 : reports.findIndex((r, i) => i > onset && quiet(r));
  check(onset > 0 && end > onset, `the microphone went quiet, loud, quiet (reports ${onset} and ${end})`);
  if (onset > 0 && end > onset) {
    const before = reports.slice(0, onset).map((r) => r.liftDb);
    const during = reports.slice(onset, end).map((r) => r.liftDb);
    const after = reports.slice(end).map((r) => r.liftDb);
    const base = Math.max(...before);
    const top = Math.max(...during);
    check(top - base >= 6, `the lift rises with the noise: ${base.toFixed(2)} dB before, ${top.toFixed(2)} dB at most during`);
    // Back within 3 s of the noise stopping (the detector releases in about 1 s).
    const settled = after.slice(15);
    check(settled.length > 0 && Math.max(...settled) <= base + 1,
          `and comes back once it stops: ${settled.length ? Math.max(...settled).toFixed(2) : '-'} dB at most from 3 s after`);
  }
  writeFileSync(file('live.png'), await live.screenshot());
  check(live.errors.length === 0, `live view without script errors ${live.errors.join('; ')}`);

  // Firefox without a sound server: no AudioContext ever runs, and live
  // mode must say so rather than wait for ever.
  if (inFirefox) {
    const silent = new firefox.Browser({}, { PULSE_SERVER: 'unix:/nonexistent/zvk-no-sound-server' });
    try {
      const page = await silent.open(`${origin}#live`);
      await page.waitFor(ready);
      await page.evaluate("document.getElementById('live-start').click()");
      const text = await page.waitFor(
        "['live', 'error'].includes(document.getElementById('status').dataset.state) && document.getElementById('status').textContent");
      check(/audio output did not start/.test(text), `without a sound server live mode says so: ${text}`);
      check(await page.evaluate("zvkPage.live === null && !document.getElementById('live-start').disabled"),
            'and can be started again');
    } finally {
      await silent.close();
    }
  }
} catch (error) {
  check(false, `${error.message}\n${browser.stderr.split('\n').filter((l) => /ERROR|FATAL/.test(l)).slice(-5).join('\n')}`);
} finally {
  await browser.close();
  server.close();
}
console.log(failures ? `${failures} checks failed` : `all checks passed; screenshots in ${outDir}`);
process.exit(failures ? 1 : 0);
