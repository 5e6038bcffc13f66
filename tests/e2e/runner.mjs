// How run.mjs schedules the end-to-end files and reports on them, apart from the processes it starts.

// A file that holds a fixed port, or whose checks need the machine to itself, says so in a line of its
// own, e.g.
//   // e2e: runs alone (the stand-in simulator holds port 5830)
//   // e2e: runs alone on two cores (its timed checks starve beside another file there)
// and then runs with no other file beside it: always, or where at most two files run at once.
const ALONE = /^\/\/ e2e: runs alone( on two cores)?\b/m

export function runsAlone(text, jobs = Infinity) {
  const line = ALONE.exec(text)
  return Boolean(line) && (!line[1] || jobs <= 2)
}

// E2E_JOBS, or half the cores, but two where there are two or three: a file waits on its window and its
// peers much of the time, so on two cores a second file beside it takes up what the first leaves idle.
export function jobCount(value, cores) {
  if (value === undefined || value === '') return Math.max(Math.min(2, cores), Math.floor(cores / 2))
  if (!/^[1-9]\d*$/.test(value)) throw new Error(`E2E_JOBS must be a whole number of at least 1, not "${value}"`)
  return Number(value)
}

// Runs the files, at most `jobs` at once, and a file for which alone(file) holds with nothing beside it.
// runFile(file) gives {passed, lostWindow, output}; write() gets each run's output whole as it ends.
// WebKitWebDriver now and then loses the window of a busy machine; a file that failed that way (its
// lostWindow set), and only such a file, runs once more. Gives {failed, rerun, seconds}, seconds
// being each file's runs together.
export async function runFiles(files, { jobs, alone = () => false, runFile, write, now = () => performance.now() }) {
  const queue = files.map((file) => ({ file, again: false }))
  const running = new Map()
  const failed = []
  const rerun = []
  const seconds = new Map()

  const start = (item) => {
    const began = now()
    const done = Promise.resolve()
      .then(() => runFile(item.file))
      .catch((e) => ({ passed: false, lostWindow: false, output: `${e?.stack ?? e}\n` }))
      .then(({ passed, lostWindow, output }) => {
        running.delete(item)
        const took = (now() - began) / 1000
        seconds.set(item.file, (seconds.get(item.file) ?? 0) + took)
        write(`\n# ${item.file}: ${passed ? 'passed' : 'failed'} in ${took.toFixed(1)} s\n${output}`)
        if (passed) return
        if (lostWindow && !item.again) {
          write(`\n# ${item.file}: the window was lost; running the file once more\n`)
          rerun.push(item.file)
          queue.unshift({ file: item.file, again: true })
        } else {
          failed.push(item.file)
        }
      })
    running.set(item, { alone: alone(item.file), done })
  }

  // Beside others only files that may share the machine; an alone file waits until nothing runs.
  const next = () => {
    if (running.size >= jobs || [...running.values()].some((r) => r.alone)) return -1
    return queue.findIndex(({ file }) => running.size === 0 || !alone(file))
  }

  while (queue.length || running.size) {
    for (let at = next(); at >= 0; at = next()) start(queue.splice(at, 1)[0])
    await Promise.race([...running.values()].map((r) => r.done))
  }
  return { failed, rerun, seconds }
}

// The run's closing lines: the ten slowest files, the files run again, the files that failed.
export function summary(files, { failed, rerun, seconds }) {
  const lines = ['', '# slowest files:']
  for (const [file, s] of [...seconds].sort((a, b) => b[1] - a[1]).slice(0, 10)) lines.push(`#   ${s.toFixed(0).padStart(5)} s  ${file}`)
  if (rerun.length) lines.push(`# files whose window was lost on the first run: ${rerun.join(', ')}`)
  lines.push(failed.length ? `# failed: ${failed.join(', ')}` : `# all ${files.length} end-to-end files passed`)
  return `${lines.join('\n')}\n`
}
