// A throw-away certificate authority and a server certificate for 127.0.0.1, made with openssl in a
// temporary folder for one test run. Every HTTPS stand-in of the tests serves the server
// certificate; the program trusts it through WebKitWebDriver's `certificates` browser option.
//
// Which file that option wants: WebKit adds the given file's certificate as an allowed
// certificate for the host and compares it with the certificate the server presents (the leaf),
// so it must be the server certificate (`certFile`); the CA certificate there does not make the
// server trusted (tried: fetches then fail as with no option at all). See tests/e2e/maps.test.mjs.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

// Long enough for any run, short enough that a leaked file is useless soon.
const VALID_DAYS = 2

// Gives { dir, caCertFile, caKeyFile, certFile, keyFile, chainFile, caPem, certPem, keyPem, remove() }.
// hosts: the IP addresses (or names) the server certificate is valid for.
export function makeTestCa({ hosts = ['127.0.0.1'], dir = mkdtempSync(join(tmpdir(), 'pellan-tls-')) } = {}) {
  const file = (name) => join(dir, name)
  const openssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] })
  const curve = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes']
  try {
    openssl('req', '-x509', ...curve, '-keyout', file('ca.key'), '-out', file('ca.pem'), '-days', String(VALID_DAYS),
      '-subj', '/CN=Orvane Pellan test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
      '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    openssl('req', ...curve, '-keyout', file('server.key'), '-out', file('server.csr'), '-subj', `/CN=${hosts[0]}`)
    const names = hosts.map((h) => (/^[\d.]+$|:/.test(h) ? `IP:${h}` : `DNS:${h}`)).join(',')
    writeFileSync(file('server.ext'), [
      'basicConstraints=critical,CA:FALSE',
      'keyUsage=critical,digitalSignature,keyEncipherment',
      'extendedKeyUsage=serverAuth',
      `subjectAltName=${names}`,
      '',
    ].join('\n'))
    openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
      '-CAcreateserial', '-out', file('server.pem'), '-days', String(VALID_DAYS), '-sha256', '-extfile', file('server.ext'))
  } catch (e) {
    rmSync(dir, { recursive: true, force: true })
    throw new Error(`openssl could not make the test certificates: ${e.stderr?.toString() || e.message}`)
  }
  const caPem = readFileSync(file('ca.pem'), 'utf8')
  const certPem = readFileSync(file('server.pem'), 'utf8')
  writeFileSync(file('chain.pem'), certPem + caPem)
  return {
    dir,
    caCertFile: file('ca.pem'),
    caKeyFile: file('ca.key'),
    certFile: file('server.pem'),
    keyFile: file('server.key'),
    chainFile: file('chain.pem'),
    caPem,
    certPem,
    keyPem: readFileSync(file('server.key'), 'utf8'),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  }
}
