// The figures' shared arithmetic, their one printed form and the lengths they are asked for.
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function report(name, ours, reference, unit, digits) {
  console.log(`bench: ${name}: ours ${ours.toFixed(digits)} ${unit}, reference ${reference.toFixed(digits)} ${unit}, ` +
    `ratio ${(ours / reference).toFixed(2)}`);
}

// A length in seconds from the environment variable name, fallback when it is unset.
export function envSeconds(name, fallback, above) {
  const text = process.env[name];
  if (text === undefined || text === '') return fallback;
  const seconds = Number(text);
  if (!(seconds > above)) throw new Error(`${name} is a number of seconds above ${above}, not ${text}`);
  return seconds;
}
