// A stand-in xdg-open, first on PATH: it records every path it is asked to open and exits with the
// status the test chose, so a test sees what the program handed to the desktop without opening it.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

// Gives { binDir (put first on PATH), opened() -> the paths, in order }.
export function makeOpener({ dir, exitCode = 0 }) {
  const binDir = join(dir, 'opener-bin')
  const record = join(dir, 'opened.txt')
  mkdirSync(binDir, { recursive: true })
  writeFileSync(record, '')
  // One argument per record, NUL-terminated so that any path survives.
  const script = [
    '#!/bin/sh',
    `printf '%s\\0' "$@" >> '${record.replaceAll("'", "'\\''")}'`,
    `exit ${Number(exitCode)}`,
    '',
  ].join('\n')
  const opener = join(binDir, 'xdg-open')
  writeFileSync(opener, script)
  chmodSync(opener, 0o755)
  return {
    binDir,
    opened: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\0').filter((p) => p !== '') : []),
  }
}
