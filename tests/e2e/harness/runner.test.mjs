import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import { jobCount, runFiles, runsAlone, summary } from '../runner.mjs'

// Runs the scheduler on made-up files. A run ends when the scheduler has nothing more to start:
// pick(live files, in start order) chooses which; each run takes one second of the fake clock.
// outcomes[file][attempt] is the run's {passed, lostWindow} (default: passed) or an Error it throws.
async function schedule(files, { jobs = 2, alone = [], outcomes = {}, pick = (live) => live[0] } = {}) {
  const live = new Map()
  const starts = []
  const ends = []
  const writes = []
  const attempts = new Map()
  let clock = 0
  const runFile = (file) => new Promise((resolve, reject) => {
    const attempt = attempts.get(file) ?? 0
    attempts.set(file, attempt + 1)
    starts.push({ file, beside: [...live.keys()] })
    live.set(file, () => {
      const outcome = outcomes[file]?.[attempt] ?? { passed: true, lostWindow: false }
      if (outcome instanceof Error) reject(outcome)
      else resolve({ ...outcome, output: `report of ${file}, run ${attempt + 1}\n` })
    })
  })
  let done = false
  const running = runFiles(files, { jobs, alone: (f) => alone.includes(f), runFile, write: (t) => writes.push(t), now: () => clock })
    .finally(() => { done = true })
  for (;;) {
    await new Promise(setImmediate)
    if (done) break
    assert.ok(live.size, 'the scheduler waits with nothing running')
    const file = pick([...live.keys()])
    const end = live.get(file)
    live.delete(file)
    ends.push(file)
    clock += 1000
    end()
  }
  return { ...(await running), starts, ends, writes }
}

const FILES = ['a', 'b', 'c', 'd', 'e', 'f']

describe('the end-to-end scheduler', () => {
  it('runs no more than the job limit at once, and an alone file with nothing beside it', async () => {
    for (const pick of [(live) => live[0], (live) => live.at(-1)]) {
      const { starts } = await schedule(FILES, { jobs: 3, alone: ['a', 'e'], pick })
      assert.deepEqual(starts.map((s) => s.file).sort(), FILES)
      assert.ok(starts.every((s) => s.beside.length < 3), JSON.stringify(starts))
      assert.ok(starts.some((s) => s.beside.length === 2), 'the limit was never used')
      for (const file of ['a', 'e']) {
        assert.deepEqual(starts.find((s) => s.file === file).beside, [], `${file} started beside others`)
        assert.ok(!starts.some((s) => s.beside.includes(file)), `a file started beside ${file}`)
      }
    }
  })

  it('runs one file at a time with a limit of one', async () => {
    const { starts } = await schedule(FILES, { jobs: 1 })
    assert.deepEqual(starts, FILES.map((file) => ({ file, beside: [] })))
  })

  it('writes each report whole, in the order the runs end', async () => {
    const { ends, writes } = await schedule(FILES, { jobs: 3, pick: (live) => live.at(-1) })
    assert.notDeepEqual(ends, FILES, 'the runs should end out of order')
    assert.equal(writes.length, ends.length)
    writes.forEach((w, i) => assert.match(w, new RegExp(`^\\n# ${ends[i]}: passed in \\d+\\.\\d s\\nreport of ${ends[i]}, run 1\\n$`)))
  })

  it('runs a file again only when it failed with its window lost, and only once', async () => {
    const lost = { passed: false, lostWindow: true }
    const outcomes = {
      a: [lost, { passed: true, lostWindow: false }],
      b: [lost, lost],
      c: [{ passed: false, lostWindow: false }],
      d: [{ passed: true, lostWindow: true }],
      e: [new Error('spawn node ENOENT')],
    }
    const { failed, rerun, seconds, starts, writes } = await schedule(FILES, { jobs: 1, outcomes })
    assert.deepEqual(rerun, ['a', 'b'])
    assert.deepEqual(failed, ['b', 'c', 'e'])
    assert.deepEqual(starts.map((s) => s.file), ['a', 'a', 'b', 'b', 'c', 'd', 'e', 'f'])
    // The first run's report stays.
    assert.ok(writes.some((w) => w.includes('report of a, run 1')) && writes.some((w) => w.includes('report of a, run 2')))
    assert.ok(writes.some((w) => w.startsWith('\n# e: failed') && w.includes('spawn node ENOENT')))
    assert.equal(seconds.get('a'), 2, 'both runs count towards the file\'s time')
    assert.equal(seconds.get('c'), 1)
  })
})

describe('the end-to-end summary', () => {
  const files = Array.from({ length: 12 }, (_, i) => `tests/e2e/f${i}.test.mjs`)
  const seconds = new Map(files.map((f, i) => [f, (i * 7) % 12 + 0.4]))

  it('lists the ten slowest files, slowest first, and says all passed', () => {
    const text = summary(files, { failed: [], rerun: [], seconds })
    const slowest = [...text.matchAll(/^# +(\d+) s {2}(\S+)$/gm)].map((m) => [m[2], Number(m[1])])
    assert.equal(slowest.length, 10)
    assert.deepEqual(slowest.map(([, s]) => s), [11, 10, 9, 8, 7, 6, 5, 4, 3, 2])
    for (const [file, s] of slowest) assert.equal(Math.round(seconds.get(file)), s)
    assert.ok(text.endsWith('# all 12 end-to-end files passed\n'), text)
    assert.ok(!/failed|lost/.test(text))
  })

  it('names the failed and the rerun files, and does not say all passed', () => {
    const text = summary(files, { failed: [files[3]], rerun: [files[1], files[3]], seconds })
    assert.match(text, new RegExp(`^# files whose window was lost on the first run: ${files[1]}, ${files[3]}$`, 'm'))
    assert.match(text, new RegExp(`^# failed: ${files[3]}$`, 'm'))
    assert.doesNotMatch(text, /all .* passed/)
  })
})

describe('the runner\'s settings', () => {
  it('reads a file\'s alone line only as a line of its own', () => {
    for (const [text, alone] of [
      ['// e2e: runs alone (holds port 5830)\nimport x from "y"\n', true],
      ['// About the file.\n// e2e: runs alone\n', true],
      ['import x from "y"\n', false],
      ['// Unlike simulation.test.mjs, which says "// e2e: runs alone", this one shares.\n', false],
      ['const s = `  // e2e: runs alone`\n', false],
    ]) assert.equal(runsAlone(text), alone, text)
  })

  it('keeps a file alone on two cores only where at most two files run at once', () => {
    const text = '// e2e: runs alone on two cores (its timed checks starve)\n'
    for (const [jobs, alone] of [[1, true], [2, true], [3, false], [4, false]]) assert.equal(runsAlone(text, jobs), alone, `${jobs} at once`)
    assert.equal(runsAlone('// e2e: runs alone (holds port 5830)\n', 4), true)
  })

  it('takes E2E_JOBS, or half the cores and two where there are two or three', () => {
    for (const [value, cores, jobs] of [[undefined, 8, 4], ['', 2, 2], [undefined, 1, 1], [undefined, 3, 2], [undefined, 4, 2],
      [undefined, 7, 3], ['6', 2, 6], ['1', 2, 1]]) {
      assert.equal(jobCount(value, cores), jobs, `${value} on ${cores} cores`)
    }
    for (const value of ['0', '-2', 'two', '1.5']) assert.throws(() => jobCount(value, 8), /E2E_JOBS/)
  })
})
