// The page's path: the same signal as zvk_frame_cost (its --signal file)
// through zvktech.wasm's C entry and web/zvk-module.js, 480-frame buffers
// copied in and out as the page and the worklet do.
//   node bench/wasm_frame_cost.mjs ZVKTECH.WASM SIGNAL.f32 [PASSES]
import { readFileSync } from 'node:fs';
import { loadModule, Leveller } from '../web/zvk-module.js';

const [wasmPath, signalPath, passText = '15'] = process.argv.slice(2);
const zvk = await loadModule(readFileSync(wasmPath));
const raw = readFileSync(signalPath);
const signal = new Float32Array(raw.buffer, raw.byteOffset, raw.byteLength / 4);
const kFrames = 480;
const leveller = new Leveller(zvk, 48000, 2, kFrames);
const buffers = Math.floor(signal.length / 2 / kFrames);
let keep = 0;
const pass = () => {
  for (let b = 0; b < buffers; ++b) {
    leveller.input.set(signal.subarray(b * 2 * kFrames, (b + 1) * 2 * kFrames));
    leveller.process(kFrames);
  }
  keep += leveller.output[1];
};
pass();
const ns = [];
for (let p = 0; p < Number(passText); ++p) {
  const start = process.hrtime.bigint();
  pass();
  ns.push(Number(process.hrtime.bigint() - start) / (buffers * kFrames));
}
ns.sort((a, b) => a - b);
console.log(`${ns[ns.length >> 1].toFixed(2)} ns per frame (median of ${ns.length} passes; output ${keep})`);
