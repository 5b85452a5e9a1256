// The page: offline processing of a whole track against a chosen room,
// and live mode, where an AudioWorklet levels a playing track against the
// microphone. The module and its description come from zvktech.wasm.
import { ZvkModule } from './zvk-module.js';
import { levelTrack } from './offline.js';
import { isWav, readWav, writeWav } from './wav.js';
import { synthesiseRoom } from './room-noise.js';
import { drawPlot, palette } from './plots.js';

const $ = (id) => document.getElementById(id);
// The controls offered, by id: sensitivity, ceiling, reference gain, post
// gain, mix offset, extra band, limiter. The rest keep their preset value.
const kOfferedControls = [8, 9, 11, 2, 10, 4, 5];
const kLiveSeconds = 30;
// How long the audio output may take to start. Without a sound device
// (Firefox with no sound server, say) an AudioContext never runs and its
// resume() never settles; live mode then says so instead of waiting forever.
const kAudioStartMs = 10000;

const page = {
  zvk: null, wasmBytes: null,
  controls: [],        // the fifteen engine values by id
  primary: null,       // { name, rate, channels: [Float32Array, ...] }
  referenceFile: null, // { name, rate, channels }
  recording: null,     // { rate, samples }
  result: null,
  live: null,
  liveReports: [],     // { time, micDb, liftDb } of live mode, for the plot and tests
};
globalThis.zvkPage = page;

function status(text, state = 'ready') {
  $('status').textContent = text;
  $('status').dataset.state = state;
}

// --- audio in ----------------------------------------------------------
// WAV exactly as zvk-process reads it; anything else through the browser's
// decoder at `rate` (the track's own rate is unknown to it: 48000 Hz).
async function decode(bytes, rate) {
  if (isWav(bytes)) return readWav(bytes);
  const context = new OfflineAudioContext(1, 1, rate || 48000);
  const buffer = await context.decodeAudioData(bytes.slice(0));
  return { rate: buffer.sampleRate,
           channels: Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c)) };
}

// One channel at `rate`: the first channel (a mix of a stereo reference
// would cancel what differs), resampled by the browser when the rates differ.
async function monoAt(audio, rate) {
  const samples = audio.channels[0];
  if (audio.rate === rate) return samples;
  const frames = Math.ceil(samples.length * rate / audio.rate);
  const context = new OfflineAudioContext(1, frames, rate);
  const buffer = context.createBuffer(1, samples.length, audio.rate);
  buffer.copyToChannel(samples, 0);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  source.start();
  return (await context.startRendering()).getChannelData(0);
}

async function readFile(file) {
  return { name: file.name, ...(await decode(await file.arrayBuffer())) };
}

function describeAudio(audio) {
  const seconds = audio.channels[0].length / audio.rate;
  return `${audio.name}: ${seconds.toFixed(1)} s, ${audio.rate} Hz, ${audio.channels.length} channel${audio.channels.length > 1 ? 's' : ''}`;
}

// --- controls ----------------------------------------------------------
function parameter(id) { return page.zvk.description.parameters[id]; }

function formatValue(p, value) {
  if (p.unit === 'switch') return value ? 'on' : 'off';
  return `${value} ${p.unit === 'divisor' ? '' : p.unit}`.trim();
}

function buildControls(container, onChange) {
  const presets = page.zvk.description.presets;
  const presetLabel = document.createElement('label');
  presetLabel.className = 'control';
  presetLabel.innerHTML = '<span>Preset</span>';
  const select = document.createElement('select');
  select.dataset.role = 'preset';
  const custom = document.createElement('option');
  custom.value = 'custom';
  custom.textContent = 'Custom';
  custom.disabled = true;
  select.append(custom);
  for (const preset of presets) {
    const option = document.createElement('option');
    option.value = preset.key;
    option.textContent = preset.name;
    option.title = preset.description;
    select.append(option);
  }
  select.addEventListener('change', () => {
    const preset = presets.find((p) => p.key === select.value);
    page.controls = preset.values.slice();
    syncControls();
    onChange();
  });
  presetLabel.append(select);
  container.append(presetLabel);

  for (const id of kOfferedControls) {
    const p = parameter(id);
    const label = document.createElement('label');
    label.className = 'control';
    label.title = p.effect;
    const name = document.createElement('span');
    name.textContent = p.label;
    const input = document.createElement('input');
    input.dataset.id = id;
    if (p.unit === 'switch') {
      input.type = 'checkbox';
    } else {
      input.type = 'range';
      input.min = p.minimum;
      input.max = p.maximum;
      input.step = 1;
    }
    const output = document.createElement('output');
    input.addEventListener('input', () => {
      page.controls[id] = input.type === 'checkbox' ? Number(input.checked) : Number(input.value);
      syncControls();
      onChange();
    });
    label.append(name, input, output);
    container.append(label);
  }
}

// Every control panel shows page.controls; the preset list names the
// preset they match, if any.
function syncControls() {
  const presets = page.zvk.description.presets;
  const match = presets.find((p) => p.values.every((v, id) => v === page.controls[id]));
  for (const select of document.querySelectorAll('select[data-role=preset]')) {
    select.value = match ? match.key : 'custom';
  }
  for (const input of document.querySelectorAll('.controls input[data-id]')) {
    const id = Number(input.dataset.id), value = page.controls[id];
    if (input.type === 'checkbox') input.checked = value !== 0;
    else input.value = value;
    input.nextElementSibling.textContent = formatValue(parameter(id), value);
  }
}

function changedControls() {
  return page.controls.map((value, id) => [id, value]);
}

// --- offline -----------------------------------------------------------
function referenceChoice() { return document.querySelector('input[name=reference]:checked').value; }

function showReferenceChoice() {
  const choice = referenceChoice();
  for (const kind of ['room', 'file', 'mic']) $(`reference-${kind}`).hidden = choice !== kind;
}

async function referenceFor(rate, frames) {
  switch (referenceChoice()) {
    case 'room':
      return synthesiseRoom($('room-kind').value, Number($('room-level').value), rate, frames,
                            Number($('room-start').value));
    case 'file':
      if (!page.referenceFile) throw new Error('choose a reference file first');
      return monoAt(page.referenceFile, rate);
    case 'mic':
      if (!page.recording) throw new Error('record the room first');
      return monoAt({ rate: page.recording.rate, channels: [page.recording.samples] }, rate);
    case 'demo': {
      const demo = new ZvkModule(await WebAssembly.compile(page.wasmBytes)).demoStream();
      return monoAt({ rate: demo.rate, channels: [demo.reference] }, rate);
    }
  }
  throw new Error('no reference');
}

function blobUrl(old, bytes) {
  if (old) URL.revokeObjectURL(old);
  return URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
}

async function processOffline() {
  const primary = page.primary;
  if (!primary) return;
  status('Processing…', 'busy');
  $('process').disabled = true;
  try {
    const frames = primary.channels[0].length;
    const reference = await referenceFor(primary.rate, frames);
    // Each channel of a stereo track against the same room, as live mode does.
    const runs = primary.channels.map((samples) => levelTrack(page.zvk, {
      primary: samples, reference, rate: primary.rate, controls: page.controls,
    }));
    const outputs = runs.map((run) => run.output);
    const wav = writeWav(outputs, primary.rate);
    const results = $('results');
    results.hidden = false;
    $('before').src = blobUrl(page.result && page.result.beforeUrl, writeWav(primary.channels, primary.rate));
    const afterUrl = blobUrl(page.result && page.result.afterUrl, wav);
    $('after').src = afterUrl;
    $('download').href = afterUrl;
    $('download').download = `${primary.name.replace(/\.[^.]*$/, '')}-levelled.wav`;
    page.result = { beforeUrl: $('before').src, afterUrl, trace: runs[0].trace, frames };
    drawResult();
    const lift = Math.max(...runs[0].trace.liftDb);
    status(`Done: ${(frames / primary.rate).toFixed(1)} s processed, largest lift ${lift.toFixed(1)} dB.`, 'done');
  } catch (error) {
    status(`Could not process: ${error.message}`, 'error');
  } finally {
    $('process').disabled = false;
  }
}

function drawResult() {
  if (!page.result) return;
  const t = page.result.trace;
  drawPlot($('plot-levels'), { x: t.time, yMin: -80, yMax: 0, unit: 'dBFS', series: [
    { values: t.primaryDb, label: 'track in' }, { values: t.outputDb, label: 'result out' },
    { values: t.referenceDb, label: 'room', color: '#8a8f99' }] });
  drawPlot($('plot-lift'), { x: t.time, yMin: 0, yMax: Math.max(6, Math.ceil(Math.max(...t.liftDb) / 3) * 3),
    unit: 'dB', series: [{ values: t.liftDb, label: 'lift', color: palette[2] }] });
  drawPlot($('plot-bands'), { x: t.time, yMin: -40, yMax: 20, unit: 'dB',
    series: t.bandsDb.map((values, band) => ({ values, label: `${band}` })) });
}

async function recordRoom() {
  const button = $('record');
  if (page.recorder) {
    page.recorder.stop();
    return;
  }
  let context = null, stream = null;
  try {
    context = new AudioContext();
    await context.audioWorklet.addModule('live-worklet.js');
    await audioRunning(context);
    stream = await navigator.mediaDevices.getUserMedia({ audio: micConstraints });
    const node = new AudioWorkletNode(context, 'zvk-recorder');
    const chunks = [];
    node.port.onmessage = (event) => chunks.push(event.data);
    context.createMediaStreamSource(stream).connect(node);
    button.textContent = 'Stop recording';
    page.recorder = {
      stop() {
        stream.getTracks().forEach((track) => track.stop());
        const samples = new Float32Array(chunks.reduce((n, c) => n + c.length, 0));
        let at = 0;
        for (const chunk of chunks) { samples.set(chunk, at); at += chunk.length; }
        page.recording = { rate: context.sampleRate, samples };
        context.close();
        page.recorder = null;
        button.textContent = 'Record the room again';
        $('record-info').textContent = `Recorded ${(samples.length / context.sampleRate).toFixed(1)} s.`;
      },
    };
  } catch (error) {
    if (stream) stream.getTracks().forEach((t) => t.stop());
    if (context) context.close();
    $('record-info').textContent = `Cannot record: ${error.message}`;
  }
}

async function setPrimary(audio) {
  page.primary = audio;
  $('primary-info').textContent = describeAudio(audio);
  $('process').disabled = false;
  $('live-track-info').textContent = `Track: ${audio.name}`;
}

// --- live --------------------------------------------------------------
// The room as it is: no echo cancelling, noise suppression or automatic
// gain, which would hide the very noise the module listens for.
const micConstraints = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };

async function liveTrack() {
  if (page.liveFile) return page.liveFile;
  if (page.primary) return page.primary;
  const demo = page.zvk.demoStream();
  return { name: 'demo', rate: demo.rate, channels: [demo.primary] };
}

async function startLive() {
  const button = $('live-start');
  if (page.live) {
    stopLive();
    return;
  }
  button.disabled = true;
  let context = null, stream = null;
  try {
    const track = await liveTrack();
    context = new AudioContext({ latencyHint: 'interactive' });
    await context.audioWorklet.addModule('live-worklet.js');
    await audioRunning(context);
    // Asked for here, when the user starts live mode and the audio runs, and only here.
    stream = await navigator.mediaDevices.getUserMedia({ audio: micConstraints });
    const node = new AudioWorkletNode(context, 'zvk-leveller', {
      numberOfInputs: 2, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { wasmBytes: page.wasmBytes, controls: changedControls() },
    });
    page.liveReports = [];
    node.port.onmessage = (event) => showLive(event.data);
    const buffer = context.createBuffer(track.channels.length, track.channels[0].length, track.rate);
    track.channels.forEach((samples, c) => buffer.copyToChannel(samples, c));
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    source.connect(node, 0, 0);
    context.createMediaStreamSource(stream).connect(node, 0, 1);
    node.connect(context.destination);
    source.start();
    page.live = { context, stream, node, source };
    button.textContent = 'Stop live mode';
    status(`Live: ${track.name} at ${context.sampleRate} Hz, levelled against the microphone.`, 'live');
  } catch (error) {
    if (stream) stream.getTracks().forEach((t) => t.stop());
    if (context) context.close();
    status(`Live mode could not start: ${error.message}`, 'error');
  } finally {
    button.disabled = false;
  }
}

async function audioRunning(context) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, kAudioStartMs); });
  await Promise.race([context.resume(), late]);
  clearTimeout(timer);
  if (context.state !== 'running') {
    throw new Error(`the browser's audio output did not start within ${kAudioStartMs / 1000} s (no sound device?)`);
  }
}

function stopLive() {
  const live = page.live;
  if (!live) return;
  live.source.stop();
  live.stream.getTracks().forEach((track) => track.stop());
  live.context.close();
  page.live = null;
  $('live-start').textContent = 'Start live mode';
  status('Live mode stopped; the microphone is closed.');
}

function showLive(report) {
  page.liveReports.push(report);
  $('meter-mic').value = report.micDb;
  $('meter-mic-out').textContent = `${report.micDb.toFixed(1)} dBFS`;
  $('meter-lift').value = report.liftDb;
  $('meter-lift-out').textContent = `+${report.liftDb.toFixed(1)} dB`;
  const last = page.liveReports.filter((r) => r.time >= report.time - kLiveSeconds);
  drawPlot($('plot-live'), { x: last.map((r) => r.time), yMin: -80, yMax: 20, unit: 'dB', series: [
    { values: last.map((r) => r.micDb), label: 'microphone (dBFS)', color: '#8a8f99' },
    { values: last.map((r) => r.liftDb), label: 'lift (dB)', color: palette[2] }] });
}

function sendLiveControls() {
  if (page.live) page.live.node.port.postMessage({ controls: changedControls() });
}

// --- tabs and set-up ---------------------------------------------------
function selectTab(name) {
  for (const tab of document.querySelectorAll('[role=tab]')) {
    const selected = tab.getAttribute('aria-controls') === name;
    tab.setAttribute('aria-selected', selected);
    tab.tabIndex = selected ? 0 : -1;
    $(tab.getAttribute('aria-controls')).hidden = !selected;
  }
  if (location.hash !== `#${name}`) history.replaceState(null, '', `#${name}`);
}

function wireTabs() {
  const tabs = [...document.querySelectorAll('[role=tab]')];
  tabs.forEach((tab, index) => {
    tab.addEventListener('click', () => selectTab(tab.getAttribute('aria-controls')));
    tab.addEventListener('keydown', (event) => {
      const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
      if (!step) return;
      const next = tabs[(index + step + tabs.length) % tabs.length];
      next.focus();
      selectTab(next.getAttribute('aria-controls'));
    });
  });
  selectTab(location.hash === '#live' ? 'live' : 'offline');
}

function wireOffline() {
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) await loadPrimaryFile(file);
  });
  drop.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); $('primary-file').click(); }
  });
  $('primary-file').addEventListener('change', async (event) => {
    if (event.target.files[0]) await loadPrimaryFile(event.target.files[0]);
  });
  $('primary-demo').addEventListener('click', () => {
    const demo = page.zvk.demoStream();
    setPrimary({ name: 'demo', rate: demo.rate, channels: [demo.primary] });
  });
  for (const radio of document.querySelectorAll('input[name=reference]')) {
    radio.addEventListener('change', showReferenceChoice);
  }
  $('room-level').addEventListener('input', () => {
    $('room-level-out').textContent = `${$('room-level').value} dBFS`;
  });
  $('reference-file-input').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (!file) return;
    try {
      page.referenceFile = await readFile(file);
      $('reference-file-info').textContent = describeAudio(page.referenceFile);
    } catch (error) {
      $('reference-file-info').textContent = `Cannot read ${file.name}: ${error.message}`;
    }
  });
  $('record').addEventListener('click', recordRoom);
  $('process').addEventListener('click', processOffline);
  addEventListener('resize', drawResult);
}

async function loadPrimaryFile(file) {
  try {
    await setPrimary(await readFile(file));
  } catch (error) {
    $('primary-info').textContent = `Cannot read ${file.name}: ${error.message}`;
  }
}

function wireLive() {
  $('live-start').addEventListener('click', startLive);
  $('live-file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (!file) return;
    try {
      page.liveFile = await readFile(file);
      $('live-track-info').textContent = `Track: ${describeAudio(page.liveFile)}`;
    } catch (error) {
      $('live-track-info').textContent = `Cannot read ${file.name}: ${error.message}`;
    }
  });
}

async function main() {
  wireTabs();
  try {
    page.wasmBytes = await (await fetch('zvktech.wasm')).arrayBuffer();
    page.zvk = new ZvkModule(await WebAssembly.compile(page.wasmBytes));
  } catch (error) {
    status(`The module did not load: ${error.message}`, 'error');
    return;
  }
  page.controls = page.zvk.description.presets[0].values.slice();
  buildControls($('offline-controls'), () => {});
  buildControls($('live-controls'), sendLiveControls);
  syncControls();
  wireOffline();
  wireLive();
  showReferenceChoice();
  $('live-start').disabled = false;
  status('Ready: choose a track, or the demo.');
}

main();
