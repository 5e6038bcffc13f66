// The figures' shared arithmetic and their one printed form.
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function report(name, ours, reference, unit, digits) {
  console.log(`bench: ${name}: ours ${ours.toFixed(digits)} ${unit}, reference ${reference.toFixed(digits)} ${unit}, ` +
    `ratio ${(ours / reference).toFixed(2)}`);
}
