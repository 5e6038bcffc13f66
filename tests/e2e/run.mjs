// Runs the end-to-end files (all of tests/e2e/*.test.mjs, or those named), E2E_JOBS of them at once,
// each in a node --test of its own, and prints each file's report whole once it ends (runner.mjs).
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs'
import { availableParallelism } from 'node:os'
import { dirname, join, relative, resolve } from 'node:path'
import { jobCount, runFiles, runsAlone, summary } from './runner.mjs'
import { ARTIFACTS_DIR, REPO_ROOT } from './webdriver.mjs'

const dir = join(REPO_ROOT, 'tests/e2e')
const paths = process.argv.length > 2 ? process.argv.slice(2).map((f) => resolve(f))
  : readdirSync(dir).filter((f) => f.endsWith('.test.mjs')).sort().map((f) => join(dir, f))
// Largest first: a long file started last would run on alone at the end, and size is the run time's
// best guess before a file has run. A file's size counts the steps it imports from a folder of its own
// (./inav/…), which are its walk as much as its own lines are.
const OWN_STEPS = /^import\b[^'"]*['"](\.\/[\w-]+\/[^'"]+)['"]/gm
const walkSize = (file) => statSync(file).size + [...readFileSync(file, 'utf8').matchAll(OWN_STEPS)]
  .map(([, step]) => resolve(dirname(file), step)).filter((step) => existsSync(step))
  .reduce((sum, step) => sum + statSync(step).size, 0)
const sizes = new Map(paths.map((f) => [relative(REPO_ROOT, f), walkSize(f)]))
const files = [...sizes.keys()].sort((a, b) => sizes.get(b) - sizes.get(a) || a.localeCompare(b))
const marks = join(ARTIFACTS_DIR, 'lost-windows')
// The child's output goes to a pipe; a person at a terminal still gets the readable report.
const reporter = process.stdout.isTTY ? ['--test-reporter=spec'] : []

function runFile(file) {
  const mark = join(marks, `${file.replace(/[^A-Za-z0-9._-]+/g, '_')}.txt`)
  rmSync(mark, { force: true })
  const child = spawn(process.execPath, ['--test', '--test-concurrency=1', ...reporter, join(REPO_ROOT, file)],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, PELLAN_E2E_LOST_WINDOW_MARK: mark } })
  const output = []
  child.stdout.on('data', (b) => output.push(b))
  child.stderr.on('data', (b) => output.push(b))
  return new Promise((resolveRun, reject) => {
    child.on('error', reject)
    child.on('close', (status) => resolveRun({ passed: status === 0, lostWindow: existsSync(mark), output: Buffer.concat(output).toString() }))
  })
}

mkdirSync(marks, { recursive: true })
const jobs = jobCount(process.env.E2E_JOBS, availableParallelism())
const alone = new Set(files.filter((f) => runsAlone(readFileSync(join(REPO_ROOT, f), 'utf8'), jobs)))
console.log(`# ${files.length} end-to-end files, ${jobs} at once${alone.size ? `; alone: ${[...alone].join(', ')}` : ''}`)
const result = await runFiles(files, { jobs, alone: (f) => alone.has(f), runFile, write: (text) => process.stdout.write(text) })
process.stdout.write(summary(files, result))
if (result.failed.length) process.exitCode = 1
