// The live path in the audio thread. 'zvk-leveller' runs the module on the
// playing track (input 0, one or two channels) with the microphone
// (input 1) as the reference: one linked instance per track channel, so
// that each channel is levelled against the same room. Five times a second
// it posts the microphone's level and the lift. 'zvk-recorder' hands the
// page what its input hears, for a recorded reference.
import { ZvkModule, Leveller } from './zvk-module.js';

const kQuantum = 128;
const kReportsPerSecond = 5;

class LevellerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasmBytes, controls } = options.processorOptions;
    const zvk = new ZvkModule(new WebAssembly.Module(wasmBytes));
    this.levellers = [0, 1].map(() => new Leveller(zvk, sampleRate, 2, kQuantum));
    this.apply(controls);
    this.micEnergy = 0;
    this.frames = 0;
    this.liftSum = 0;
    this.liftCount = 0;
    this.reportFrames = Math.round(sampleRate / kReportsPerSecond);
    this.port.onmessage = (event) => this.apply(event.data.controls);
  }

  // controls: [[id, value], ...]
  apply(controls) {
    for (const [id, value] of controls || []) {
      for (const leveller of this.levellers) leveller.set(id, value);
    }
  }

  process(inputs, outputs) {
    const track = inputs[0], mic = inputs[1], out = outputs[0];
    const n = out[0].length;
    const micChannel = mic && mic.length ? mic[0] : null;
    for (let c = 0; c < out.length; ++c) {
      const source = track.length ? track[Math.min(c, track.length - 1)] : null;
      const leveller = this.levellers[Math.min(c, 1)];
      const input = leveller.input;
      for (let k = 0; k < n; ++k) {
        input[2 * k] = micChannel ? micChannel[k] : 0;
        input[2 * k + 1] = source ? source[k] : 0;
      }
      if (!leveller.process(n)) {
        out[c].fill(0);
        continue;
      }
      const output = leveller.output, channel = out[c];
      for (let k = 0; k < n; ++k) channel[k] = output[2 * k + 1];
      if (c === 0) {
        const view = leveller.inspect(n);
        if (view.valid) {
          this.liftSum += view.gainCurve;
          this.liftCount += 1;
        }
      }
    }
    if (micChannel) for (let k = 0; k < n; ++k) this.micEnergy += micChannel[k] * micChannel[k];
    this.frames += n;
    if (this.frames >= this.reportFrames) {
      const micRms = Math.sqrt(this.micEnergy / this.frames);
      const lift = this.liftCount ? this.liftSum / this.liftCount : 1;
      this.port.postMessage({
        time: currentTime,
        micDb: micRms > 0 ? 20 * Math.log10(micRms) : -120,
        liftDb: 20 * Math.log10(lift),
      });
      this.micEnergy = this.frames = this.liftSum = this.liftCount = 0;
    }
    return true;
  }
}

class RecorderProcessor extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel) this.port.postMessage(channel.slice());
    return true;
  }
}

registerProcessor('zvk-leveller', LevellerProcessor);
registerProcessor('zvk-recorder', RecorderProcessor);
