// What the page-open benchmarks share: the window's link to a test vehicle with its whole parameter
// list, and the rounds of opening the bare reference and our page in turn.
//
//   await connectForParams(e2e, session, link.address.port, 1200);
//   const open = await openRounds(e2e, session, { reps: 7, settleMs: 1500, bare, removeBare, ours, leave });
//   report('x_open', median(open.ours), median(open.reference), 'ms', 1);

const DOWNLOAD_TIMEOUT_MS = 120_000;

// e2e: tests/e2e/webdriver.mjs (until). Resolves once the parameters store holds `count` parameters.
export async function connectForParams({ until }, session, port, count) {
  const status = await session.value((p) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port: p }), port);
  if (status !== 'connected') throw new Error(`the TCP link did not connect: ${status}`);
  await until(`${count} parameters`, () => session.value((n) => {
    const p = window.__e2eStores.store('parameters');
    return p.isComplete && !p.loading && p.params.length === n;
  }, count), DOWNLOAD_TIMEOUT_MS);
}

// Each round opens the bare reference and removes it, then opens our page and leaves it, settling
// after each; the first round loads the page's module and warms both, and is not counted. bare,
// removeBare, ours and leave are page functions; bare and ours resolve with {paintedMs, ...parts}.
export async function openRounds({ sleep }, session, { reps, settleMs, bare, removeBare, ours, leave }) {
  const open = { ours: [], reference: [], parts: [] };
  for (let i = 0; i <= reps; i++) {
    const reference = await session.value(bare);
    await session.value(removeBare);
    await sleep(settleMs);
    const mine = await session.value(ours);
    await session.value(leave);
    await sleep(settleMs);
    if (i === 0) continue;
    open.ours.push(mine.paintedMs);
    open.parts.push(mine);
    open.reference.push(reference.paintedMs);
  }
  return open;
}
