// WAV in and out, exactly: PCM samples become floats as libsndfile reads
// them (a 16-bit sample s is s / 32768), so that a file gives the page the
// samples zvk-process sees. Other formats go through the browser's decoder.

function chunks(view) {
  const found = {};
  for (let at = 12; at + 8 <= view.byteLength;) {
    const id = String.fromCharCode(view.getUint8(at), view.getUint8(at + 1),
                                   view.getUint8(at + 2), view.getUint8(at + 3));
    const size = view.getUint32(at + 4, true);
    if (!(id in found)) found[id] = { offset: at + 8, size: Math.min(size, view.byteLength - at - 8) };
    at += 8 + size + (size & 1);
  }
  return found;
}

export function isWav(bytes) {
  const view = new DataView(bytes);
  return view.byteLength >= 12 && view.getUint32(0, false) === 0x52494646 &&
         view.getUint32(8, false) === 0x57415645;  // "RIFF" ... "WAVE"
}

// { rate, channels: [Float32Array, ...] }; throws on what it cannot read.
export function readWav(bytes) {
  if (!isWav(bytes)) throw new Error('not a WAV file');
  const view = new DataView(bytes);
  const found = chunks(view);
  const fmt = found['fmt '], data = found.data;
  if (!fmt || !data) throw new Error('WAV file without fmt or data chunk');
  let format = view.getUint16(fmt.offset, true);
  const channelCount = view.getUint16(fmt.offset + 2, true);
  const rate = view.getUint32(fmt.offset + 4, true);
  const bits = view.getUint16(fmt.offset + 14, true);
  if (format === 0xfffe && fmt.size >= 26) format = view.getUint16(fmt.offset + 24, true);
  const width = bits / 8;
  const isFloat = format === 3;
  if (!(format === 1 || isFloat) || ![1, 2, 3, 4, 8].includes(width) || (isFloat && width < 4) ||
      channelCount < 1) {
    throw new Error(`WAV format ${format} with ${bits} bits is not read here`);
  }
  const frames = Math.floor(data.size / (width * channelCount));
  const channels = Array.from({ length: channelCount }, () => new Float32Array(frames));
  let at = data.offset;
  for (let i = 0; i < frames; ++i) {
    for (let c = 0; c < channelCount; ++c, at += width) {
      let x;
      if (isFloat) x = width === 4 ? view.getFloat32(at, true) : view.getFloat64(at, true);
      else if (width === 1) x = (view.getUint8(at) - 128) / 128;
      else if (width === 2) x = view.getInt16(at, true) / 32768;
      else if (width === 3) {
        const v = view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16);
        x = v / 8388608;
      } else x = Math.fround(view.getInt32(at, true)) / 2147483648;
      channels[c][i] = x;
    }
  }
  return { rate, channels };
}

// A 32-bit float WAV of the given channels (equal lengths).
export function writeWav(channels, rate) {
  const frames = channels[0].length, count = channels.length;
  const bytes = new ArrayBuffer(44 + 4 * frames * count);
  const view = new DataView(bytes);
  const text = (at, s) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  view.setUint32(4, bytes.byteLength - 8, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 3, true);  // IEEE float
  view.setUint16(22, count, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 4 * count, true);
  view.setUint16(32, 4 * count, true);
  view.setUint16(34, 32, true);
  text(36, 'data');
  view.setUint32(40, 4 * frames * count, true);
  let at = 44;
  for (let i = 0; i < frames; ++i) {
    for (let c = 0; c < count; ++c, at += 4) view.setFloat32(at, channels[c][i], true);
  }
  return bytes;
}
