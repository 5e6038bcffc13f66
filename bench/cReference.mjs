// The benches' C reference programs: each built with `cc -O2` into build/bench/, again only when
// its source is newer than the program.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import { dirname } from 'node:path';

// packages: pkg-config names for the compile and link flags; libs: further linker arguments.
export function buildCReference(source, output, packages = [], libs = []) {
  if (existsSync(output) && statSync(output).mtimeMs >= statSync(source).mtimeMs) return output;
  mkdirSync(dirname(output), { recursive: true });
  const flags = packages.length
    ? execFileSync('pkg-config', ['--cflags', '--libs', ...packages], { encoding: 'utf8' }).trim().split(/\s+/)
    : [];
  execFileSync('cc', ['-O2', '-Wall', '-o', output, source, ...flags, ...libs], { stdio: 'inherit' });
  return output;
}
