// Opens zvktech.wasm, the module built for JavaScript, and drives its
// instances through its C entry. The same code serves node, the page and
// the AudioWorklet: it needs WebAssembly and nothing else, and allocates
// nothing per buffer.

// Parameter ids of the module (the full table comes from describe()).
export const Param = Object.freeze({
  engineEnable: 0, inputGainDb: 1, postGainDb: 2, bypassGainDb: 3, extraBandEnable: 4,
  limiterEnable: 5, fixedMixPercent: 6, detectorEnable: 7, sensitivityPercent: 8,
  ceilingPercent: 9, mixOffsetPercent: 10, referenceGainDb: 11, referenceAnalysisEnable: 12,
  primaryAnalysisEnable: 13, referenceDivisor: 14, planarInput: 15, independentChannels: 16,
});

const kAbsent = -0x80000000;
const kBands = 7;

// The description is ASCII; an AudioWorklet's scope may have no TextDecoder.
function cString(memory, address) {
  const bytes = new Uint8Array(memory.buffer, address);
  const end = bytes.indexOf(0);
  let text = '';
  for (let i = 0; i < end; i += 4096) {
    text += String.fromCharCode(...bytes.subarray(i, Math.min(end, i + 4096)));
  }
  return text;
}

// A running copy of the module. `compiled` is a WebAssembly.Module (from
// WebAssembly.compile, or new WebAssembly.Module in a worklet).
export class ZvkModule {
  constructor(compiled) {
    const instance = new WebAssembly.Instance(compiled, {
      wasi_snapshot_preview1: {
        proc_exit(code) { throw new Error(`zvktech.wasm aborted (${code})`); },
      },
    });
    this.api = instance.exports;
    this.api._initialize();  // the module's static constructors
    this.description = JSON.parse(cString(this.api.memory, this.api.zvk_describe()));
  }

  floats(address, count) { return new Float32Array(this.api.memory.buffer, address, count); }

  // zvk-process's demo: { rate, reference, primary } (copies).
  demoStream() {
    const frames = this.api.zvk_demo_frames();
    const stream = this.floats(this.api.zvk_demo(), 2 * frames);
    const reference = new Float32Array(frames), primary = new Float32Array(frames);
    for (let i = 0; i < frames; ++i) {
      reference[i] = stream[2 * i];
      primary[i] = stream[2 * i + 1];
    }
    return { rate: 48000, reference, primary };
  }
}

export async function loadModule(bytes) {
  return new ZvkModule(await WebAssembly.compile(bytes));
}

// One instance, initialised for `rate` and `channels` (restoring the
// defaults), with an input and an output buffer of `maxFrames` frames in
// the module's memory: fill `input`, call process(frames), read `output`.
export class Leveller {
  constructor(zvk, rate, channels, maxFrames) {
    this.zvk = zvk;
    const api = zvk.api;
    this.api = api;
    this.channels = channels;
    this.maxFrames = maxFrames;
    this.tech = api.zvk_create();
    if (!this.tech) throw new Error('the module gave no instance');
    const floats = maxFrames * channels;
    this.inputAddress = api.zvk_alloc(4 * floats);
    this.outputAddress = api.zvk_alloc(4 * floats);
    this.inspectAddress = api.zvk_alloc(4 * zvk.description.inspectFloats);
    if (!this.inputAddress || !this.outputAddress || !this.inspectAddress) {
      this.destroy();
      throw new Error('no memory for the buffers');
    }
    this.input = zvk.floats(this.inputAddress, floats);
    this.output = zvk.floats(this.outputAddress, floats);
    this.inspected = zvk.floats(this.inspectAddress, zvk.description.inspectFloats);
    if (!api.zvk_initialize(this.tech, rate, channels, 1, true)) {
      this.destroy();
      throw new Error(`the module refused ${rate} Hz, ${channels} channels`);
    }
    // What inspect() fills, reused so that a worklet allocates nothing.
    this.view = { valid: false, gainCurve: 0, mixCurve: 0, gainState: -1, bands: new Float32Array(kBands) };
  }

  set(id, value) { return this.api.zvk_set_parameter(this.tech, id, value) !== 0; }

  get(id) {
    const value = this.api.zvk_get_parameter(this.tech, id, kAbsent);
    return value === kAbsent ? null : value;
  }

  // Processes `frames` interleaved frames from input into output.
  process(frames) {
    if (frames > this.maxFrames) throw new RangeError(`${frames} frames > ${this.maxFrames}`);
    return this.api.zvk_process(this.tech, this.inputAddress, frames, this.outputAddress) !== 0;
  }

  // The engine after the last process(frames): the curves' means over its
  // last block, the gain state and the seven bands' applied gains (linear).
  inspect(frames) {
    const view = this.view;
    if (!this.api.zvk_inspect(this.tech, frames, this.inspectAddress)) {
      view.valid = false;
      return view;
    }
    const f = this.inspected;
    view.valid = f[0] !== 0;
    view.gainCurve = f[1];
    view.mixCurve = f[2];
    view.gainState = f[3];
    for (let b = 0; b < kBands; ++b) view.bands[b] = f[4 + b];
    return view;
  }

  destroy() {
    const api = this.api;
    for (const address of [this.inputAddress, this.outputAddress, this.inspectAddress]) {
      if (address) api.zvk_release(address);
    }
    this.inputAddress = this.outputAddress = this.inspectAddress = 0;
    if (this.tech) api.zvk_destroy(this.tech);
    this.tech = 0;
  }
}
