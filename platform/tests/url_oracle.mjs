// Reads lines "<input hex> <base hex or ->" on standard input and writes, per
// line, "fail" or "ok" followed by the hex of href, protocol, username,
// password, hostname, port, pathname, search, hash and origin, as Node's
// built-in URL parses them.
//
// Where this Node departs from the URL Standard, the Standard's answer is
// given instead:
// - "^" is percent-encoded in hierarchical paths, and a space that ends an
//   opaque path right before its query or fragment is written "%20" (later
//   rules of the Standard, applied when this Node predates them);
// - against a base with an opaque path ("mailto:a@b"), only an absolute URL
//   or a reference that starts with "#" parses (some Node versions resolve
//   other references too).
import { createInterface } from 'node:readline';

const hex = (text) => Buffer.from(text, 'utf8').toString('hex');
const unhex = (text) => Buffer.from(text, 'hex').toString('utf8');
const special = new Set(['ftp:', 'file:', 'http:', 'https:', 'ws:', 'wss:']);
const encodesCaret = new URL('http://h/^').pathname === '/%5E';
const encodesSpaceBeforeQuery = new URL('a:b ?').href === 'a:b%20?';

const hasOpaquePath = (url) => !special.has(url.protocol) && !url.href.slice(url.protocol.length).startsWith('/');

function parse(input, base) {
  if (base === undefined) {
    return new URL(input);
  }
  const baseUrl = new URL(base);
  if (hasOpaquePath(baseUrl)) {
    try {
      return new URL(input);
    } catch {
      const cleaned = input.replace(/^[\u0000-\u0020]+/, '').replace(/[\t\n\r]/g, '');
      if (!cleaned.startsWith('#')) throw new TypeError('relative URL with an opaque base');
    }
  }
  return new URL(input, baseUrl);
}

function describe(input, base) {
  let url;
  try {
    url = parse(input, base);
  } catch {
    return 'fail';
  }
  const opaque = hasOpaquePath(url);
  if (!encodesCaret && !opaque && url.pathname.includes('^')) {
    url.pathname = url.pathname.replaceAll('^', '%5E');
  }
  let { href, pathname } = url;
  if (!encodesSpaceBeforeQuery && opaque && pathname.endsWith(' ') &&
      href.length > url.protocol.length + pathname.length) {
    const fixed = pathname.slice(0, -1) + '%20';
    href = url.protocol + fixed + href.slice(url.protocol.length + pathname.length);
    pathname = fixed;
  }
  const fields = [href, url.protocol, url.username, url.password, url.hostname, url.port,
                  pathname, url.search, url.hash, url.origin];
  return 'ok ' + fields.map(hex).join(' ');
}

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
const out = [];
for await (const line of lines) {
  if (line === '') continue;
  const [input, base] = line.split(' ');
  out.push(describe(unhex(input), base === '-' ? undefined : unhex(base)));
}
process.stdout.write(out.join('\n') + '\n');
