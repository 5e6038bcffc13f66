// The simulator programs of the tests, compiled from launcher.c: real executables that run
// sitl.mjs under this node.
//
//   buildSitlPrograms(outDir) -> { arducopter, arduplane, ardurover }   (absolute paths)
//   installSitlPrograms(sitlDir, programs) -> { ArduCopter, ArduPlane, ArduRover }
//
// As a program (for the native tests):
//   node tests/peers/sitl/programs.mjs --out DIR [--install SITL_DIR]
// prints the JSON of buildSitlPrograms (with "installed" when --install is given).
import { execFileSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'

export const LAUNCHER_SOURCE = fileURLToPath(new URL('./launcher.c', import.meta.url))
export const SITL_SCRIPT = fileURLToPath(new URL('./sitl.mjs', import.meta.url))
export const PROGRAM_NAMES = Object.freeze(['arducopter', 'arduplane', 'ardurover'])
// The names the program installs them under.
export const INSTALLED_NAMES = Object.freeze({ arducopter: 'ArduCopter', arduplane: 'ArduPlane', ardurover: 'ArduRover' })

const STAMP = '.sitl-programs.stamp'

// Compiles once per folder: a stamp of the source and both compiled-in paths says whether the
// programs there are current. Each program is put in place by a rename, so that test processes
// sharing a folder never run a half-written one.
export function buildSitlPrograms(outDir) {
  const dir = resolve(outDir)
  mkdirSync(dir, { recursive: true })
  const paths = Object.fromEntries(PROGRAM_NAMES.map((name) => [name, join(dir, name)]))
  const node = process.execPath
  const stamp = createHash('sha256').update(readFileSync(LAUNCHER_SOURCE)).update(`\0${node}\0${SITL_SCRIPT}`).digest('hex')
  const stampFile = join(dir, STAMP)
  if (existsSync(stampFile) && readFileSync(stampFile, 'utf8') === stamp && Object.values(paths).every((p) => existsSync(p))) return paths

  const built = join(dir, `.launcher-${process.pid}`)
  try {
    execFileSync('cc', ['-O2', `-DPELLAN_NODE=${cString(node)}`, `-DPELLAN_SITL_SCRIPT=${cString(SITL_SCRIPT)}`, '-o', built, LAUNCHER_SOURCE],
      { stdio: ['ignore', 'ignore', 'pipe'] })
  } catch (error) {
    throw new Error(`cc could not build the simulator launcher: ${error.stderr?.toString() || error.message}`)
  }
  for (const path of Object.values(paths)) placeCopy(built, path)
  rmSync(built, { force: true })
  writeFileSync(`${stampFile}.${process.pid}`, stamp)
  renameSync(`${stampFile}.${process.pid}`, stampFile)
  return paths
}

// Copies the programs into a simulator folder under their installed names, executable.
export function installSitlPrograms(sitlDir, programs) {
  mkdirSync(sitlDir, { recursive: true })
  return Object.fromEntries(PROGRAM_NAMES.map((name) => {
    const target = join(resolve(sitlDir), INSTALLED_NAMES[name])
    placeCopy(programs[name], target)
    return [INSTALLED_NAMES[name], target]
  }))
}

function placeCopy(from, to) {
  const partial = `${to}.${process.pid}.partial`
  copyFileSync(from, partial)
  chmodSync(partial, 0o755)
  renameSync(partial, to)
}

// A C string literal for -D: for printable characters JSON's escapes are C's.
const cString = (text) => JSON.stringify(text)

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  try {
    const { values } = parseArgs({ options: { out: { type: 'string' }, install: { type: 'string' } } })
    if (!values.out) throw new Error('usage: programs.mjs --out DIR [--install SITL_DIR]')
    const programs = buildSitlPrograms(values.out)
    const installed = values.install ? { installed: installSitlPrograms(values.install, programs) } : {}
    process.stdout.write(`${JSON.stringify({ ...programs, ...installed })}\n`)
  } catch (error) {
    process.stderr.write(`${error.message}\n`)
    process.exit(1)
  }
}
