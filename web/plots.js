// Line plots on a canvas, drawn by the page itself: a time axis in
// seconds, a value axis with its unit, a legend, at the canvas's CSS width
// and the screen's pixel density.

export const palette = ['#1f5fbf', '#d0551c', '#2c9c55', '#8a3fb8', '#b8901c', '#1c9fb8', '#c23b6b'];

function niceStep(span, count) {
  const raw = span / Math.max(1, count);
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 5, 10]) if (m * power >= raw) return m * power;
  return 10 * power;
}

// plot: { x: seconds, series: [{ values, label, color }], yMin, yMax, unit }
export function drawPlot(canvas, plot) {
  const ratio = globalThis.devicePixelRatio || 1;
  const width = Math.max(200, canvas.clientWidth || 600);
  // The height attribute is the CSS height; the drawing buffer is resized below.
  canvas.dataset.height ??= canvas.getAttribute('height') || '160';
  const height = Number(canvas.dataset.height);
  canvas.style.height = `${height}px`;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);
  g.font = '11px system-ui, sans-serif';

  const left = 42, right = 8, top = 18, bottom = 20;
  const w = width - left - right, h = height - top - bottom;
  const x = plot.x;
  const x0 = x.length ? x[0] : 0, x1 = x.length > 1 ? x[x.length - 1] : 1;
  const { yMin, yMax } = plot;
  const px = (t) => left + ((t - x0) / (x1 - x0 || 1)) * w;
  const py = (v) => top + (1 - (Math.min(yMax, Math.max(yMin, v)) - yMin) / (yMax - yMin)) * h;

  g.strokeStyle = '#e3e5e9';
  g.fillStyle = '#5a5f69';
  g.lineWidth = 1;
  const yStep = niceStep(yMax - yMin, 4);
  for (let v = Math.ceil(yMin / yStep) * yStep; v <= yMax + 1e-9; v += yStep) {
    g.beginPath(); g.moveTo(left, py(v)); g.lineTo(left + w, py(v)); g.stroke();
    g.textAlign = 'right'; g.textBaseline = 'middle';
    g.fillText(`${Math.round(v * 10) / 10}`, left - 4, py(v));
  }
  const xStep = niceStep(x1 - x0, Math.max(2, Math.floor(w / 70)));
  for (let t = Math.ceil(x0 / xStep) * xStep; t <= x1 + 1e-9; t += xStep) {
    g.beginPath(); g.moveTo(px(t), top); g.lineTo(px(t), top + h); g.stroke();
    g.textAlign = 'center'; g.textBaseline = 'top';
    g.fillText(`${Math.round(t * 10) / 10} s`, px(t), top + h + 4);
  }
  g.textAlign = 'left'; g.textBaseline = 'top';
  g.fillText(plot.unit, 2, 2);

  // Each series thinned to at most two points per pixel column (its
  // extremes), so that long tracks draw quickly.
  let legendX = left + 30;
  plot.series.forEach((s, index) => {
    const color = s.color || palette[index % palette.length];
    g.strokeStyle = color;
    g.lineWidth = 1.25;
    g.beginPath();
    const perColumn = Math.max(1, Math.floor(x.length / w));
    for (let i = 0; i < x.length; i += perColumn) {
      let lo = Infinity, hi = -Infinity;
      for (let k = i; k < Math.min(x.length, i + perColumn); ++k) {
        lo = Math.min(lo, s.values[k]);
        hi = Math.max(hi, s.values[k]);
      }
      const cx = px(x[i]);
      if (i === 0) g.moveTo(cx, py(lo)); else g.lineTo(cx, py(lo));
      if (hi !== lo) g.lineTo(cx, py(hi));
    }
    g.stroke();
    g.fillStyle = color;
    g.fillRect(legendX, 6, 10, 3);
    g.fillStyle = '#1b1d21';
    g.textBaseline = 'middle';
    g.fillText(s.label, legendX + 13, 8);
    legendX += 20 + g.measureText(s.label).width;
  });
}
