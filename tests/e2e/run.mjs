// Runs the end-to-end files one after another. WebKitWebDriver now and then loses the window of a
// busy machine (its session ends while the program still runs); a file that failed that way, and
// only such a file, runs once more. The first run's report stays in the output.
import { spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { ARTIFACTS_DIR, REPO_ROOT } from './webdriver.mjs'

const dir = join(REPO_ROOT, 'tests/e2e')
const files = (process.argv.length > 2 ? process.argv.slice(2) : readdirSync(dir).filter((f) => f.endsWith('.test.mjs')).sort()
  .map((f) => join(dir, f)))
const marks = join(ARTIFACTS_DIR, 'lost-windows')

function runFile(file) {
  const mark = join(marks, `${file.replace(/[^A-Za-z0-9._-]+/g, '_')}.txt`)
  rmSync(mark, { force: true })
  const { status } = spawnSync(process.execPath, ['--test', '--test-concurrency=1', file],
    { stdio: 'inherit', env: { ...process.env, PELLAN_E2E_LOST_WINDOW_MARK: mark } })
  return { passed: status === 0, lostWindow: existsSync(mark) }
}

mkdirSync(marks, { recursive: true })
const failed = []
const retried = []
for (const file of files) {
  const first = runFile(file)
  if (first.passed) continue
  if (first.lostWindow) {
    console.log(`\n# ${file}: the window was lost; running the file once more\n`)
    retried.push(file)
    if (runFile(file).passed) continue
  }
  failed.push(file)
}
if (retried.length) console.log(`\n# files whose window was lost on the first run: ${retried.join(', ')}`)
if (failed.length) {
  console.log(`\n# failed: ${failed.join(', ')}`)
  process.exit(1)
}
console.log(`\n# all ${files.length} end-to-end files passed`)
