// A whole track through the module, the way zvk-process runs it: one
// linked two-channel instance (channel 0 the reference, channel 1 the
// primary), buffers of 480 frames, every control set after initialisation
// in id order (defaults too, as zvk-process and the plugins set them: a
// percentage set is p/100 + 0.001, not the module's own initial value).
// Besides the processed
// primary it keeps a row per buffer of what the page plots.
import { Leveller } from './zvk-module.js';

export const kBufferFrames = 480;

const dB = (linear, floor) => Math.max(floor, 20 * Math.log10(linear));

// controls: the fifteen engine values by id (missing ones keep the
// default). reference may be shorter or longer than primary: it is cut or
// padded with silence.
export function levelTrack(zvk, { primary, reference, rate, controls = [] }) {
  const leveller = new Leveller(zvk, rate, 2, kBufferFrames);
  try {
    for (const p of zvk.description.parameters) {
      const value = controls[p.id] ?? p.default;
      if (p.engine && !leveller.set(p.id, value)) {
        throw new Error(`the module refused ${p.name}=${value}`);
      }
    }
    const frames = primary.length;
    const output = new Float32Array(frames);
    const rows = Math.ceil(frames / kBufferFrames);
    const trace = {
      time: new Float64Array(rows), primaryDb: new Float64Array(rows),
      referenceDb: new Float64Array(rows), outputDb: new Float64Array(rows),
      liftDb: new Float64Array(rows), bandsDb: Array.from({ length: 7 }, () => new Float64Array(rows)),
    };
    const { input } = leveller;
    for (let row = 0, done = 0; done < frames; ++row, done += kBufferFrames) {
      const n = Math.min(kBufferFrames, frames - done);
      let p2 = 0, r2 = 0, o2 = 0;
      for (let k = 0; k < n; ++k) {
        const r = done + k < reference.length ? reference[done + k] : 0;
        const p = primary[done + k];
        input[2 * k] = r;
        input[2 * k + 1] = p;
        r2 += r * r;
        p2 += p * p;
      }
      if (!leveller.process(n)) throw new Error('the module refused a buffer');
      for (let k = 0; k < n; ++k) {
        const o = leveller.output[2 * k + 1];
        output[done + k] = o;
        o2 += o * o;
      }
      const view = leveller.inspect(n);
      trace.time[row] = done / rate;
      trace.primaryDb[row] = dB(Math.sqrt(p2 / n), -100);
      trace.referenceDb[row] = dB(Math.sqrt(r2 / n), -100);
      trace.outputDb[row] = dB(Math.sqrt(o2 / n), -100);
      trace.liftDb[row] = view.valid ? dB(view.gainCurve, -40) : 0;
      for (let b = 0; b < 7; ++b) trace.bandsDb[b][row] = view.valid ? dB(view.bands[b], -40) : 0;
    }
    return { output, trace };
  } finally {
    leveller.destroy();
  }
}
