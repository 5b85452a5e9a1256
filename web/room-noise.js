// A synthesised room for the reference: pink or brown noise, or mains hum,
// at an RMS level in dBFS, silent until `startSeconds`. Seeded, so that a
// setting always gives the same samples.

function random(seed) {
  let state = seed >>> 0;
  return () => {  // xorshift32, uniform in [-1, 1)
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state / 2147483648 - 1;
  };
}

function shape(kind, rate, frames) {
  const out = new Float32Array(frames);
  const white = random(0x2545f491);
  if (kind === 'pink') {
    // Paul Kellet's economy filter: -3 dB per octave within 0.5 dB.
    let b0 = 0, b1 = 0, b2 = 0;
    for (let i = 0; i < frames; ++i) {
      const w = white();
      b0 = 0.99765 * b0 + w * 0.099046;
      b1 = 0.963 * b1 + w * 0.2965164;
      b2 = 0.57 * b2 + w * 1.0526913;
      out[i] = b0 + b1 + b2 + w * 0.1848;
    }
  } else if (kind === 'brown') {
    // Integrated white noise with a leak below 10 Hz: -6 dB per octave.
    const leak = Math.exp(-2 * Math.PI * 10 / rate);
    let y = 0;
    for (let i = 0; i < frames; ++i) out[i] = y = leak * y + white();
  } else if (kind === 'hum') {
    // 50 Hz mains with its odd harmonics falling off, and a little hiss.
    for (let i = 0; i < frames; ++i) {
      const t = i / rate;
      out[i] = Math.sin(2 * Math.PI * 50 * t) + 0.5 * Math.sin(2 * Math.PI * 150 * t) +
               0.25 * Math.sin(2 * Math.PI * 250 * t) + 0.02 * white();
    }
  } else {
    throw new Error(`no room noise '${kind}'`);
  }
  return out;
}

export const roomKinds = ['pink', 'brown', 'hum'];

export function synthesiseRoom(kind, levelDbfs, rate, frames, startSeconds = 0) {
  const out = shape(kind, rate, frames);
  const start = Math.min(frames, Math.max(0, Math.round(startSeconds * rate)));
  let energy = 0;
  for (let i = start; i < frames; ++i) energy += out[i] * out[i];
  const rms = Math.sqrt(energy / Math.max(1, frames - start));
  const scale = rms > 0 ? 10 ** (levelDbfs / 20) / rms : 0;
  for (let i = 0; i < frames; ++i) out[i] = i < start ? 0 : out[i] * scale;
  return out;
}
