// Vitest set-up of every test file: a Vue warning is a fault of the test that caused it.
//
// Vue writes its warnings with console.warn("[Vue warn]: …"). They are noted here and the test fails in
// its afterEach, rather than by throwing from console.warn: Vue's warn() has no finally, so a throw from
// inside it leaves Vue believing it is still warning, and every later warning in the file is dropped
// unheard (and a warning raised in a timer or event would only surface as a stray rejection). The same
// holds for an app's config.warnHandler, which Vue calls from the same place.
//
// Other console output is left as it is. A test that silences console.warn should let "[Vue warn]"
// messages through to the console.warn it replaced, or this file cannot hear them.
//
// Test files share their worker's global and its libraries (isolation is off, see vite.config.js), so
// each file starts here from what a worker of its own would give it: our modules evaluated afresh (the
// services, stores and their singletons), real timers, no stubs or spies left over, empty storage and
// an empty page.
import { afterAll, afterEach, beforeEach, vi } from 'vitest'

vi.resetModules()
vi.useRealTimers()
vi.restoreAllMocks()
vi.unstubAllGlobals()
vi.unstubAllEnvs()
globalThis.localStorage?.clear()
globalThis.sessionStorage?.clear()
if (globalThis.document?.body) globalThis.document.body.replaceChildren()

const VUE_WARNING = '[Vue warn]'
const HEARING = Symbol.for('pellan.testSetup.consoleWarn')
// Where test files share one global (isolation off), the console.warn of the first set-up is kept.
const consoleWarn = console.warn[HEARING] ?? console.warn
let heard = []
let fileDone = false

function isVueWarning(args) {
  return typeof args[0] === 'string' && args[0].startsWith(VUE_WARNING)
}

console.warn = Object.assign(function warn(...args) {
  const vue = isVueWarning(args)
  if (vue) heard.push(args[0])
  const result = consoleWarn.apply(this, args)
  // No hook is left to fail; the throw reaches Vitest as an error of the run.
  if (vue && fileDone) throw new Error(`Vue warned after the file's tests had ended: ${args[0]}`)
  return result
}, { [HEARING]: consoleWarn })

function failOnVueWarnings(when) {
  if (heard.length === 0) return
  const warnings = heard
  heard = []
  throw new Error(`Vue warned ${when}:\n${warnings.map((w) => `  ${w}`).join('\n')}`)
}

// Registered first, these run before the test's own beforeEach and after its own afterEach (Vitest runs
// afterEach hooks in reverse), so warnings from its unmounting count too.
beforeEach(() => failOnVueWarnings('before this test began (in a beforeAll, or after the end of the previous test)'))
afterEach(() => failOnVueWarnings('during this test'))
afterAll(() => {
  fileDone = true
  failOnVueWarnings('after the last test of the file')
})
