// web/serve.js against what a browser, a mistaken link or a hostile client may
// send: every request below is written to the socket byte for byte, and after
// them all the server must still answer a good request.
//   node --test tests/web/serve_test.js
'use strict';
const assert = require('assert/strict');
const {execFileSync, spawn, spawnSync} = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const {after, before, describe, test} = require('node:test');
const {kQueue, serve, siteFiles} = require('../../web/serve.js');

const kDeadline = 10000;

// Sends `bytes` on a new connection and resolves to the whole answer, as
// {status, headers, body, raw} (raw: the body's bytes); the server is asked
// to close after it. With halfClose the client also ends its side of the
// connection as soon as it has sent the request, as `nc -N` and some
// proxies do.
function send(port, bytes, {halfClose = false} = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no answer within ${kDeadline} ms to ${JSON.stringify(bytes.slice(0, 80))}`));
    }, kDeadline);
    socket.on('data', (c) => chunks.push(c));
    socket.on('error', () => {});  // a reset after the answer is fine
    socket.on('close', () => {
      clearTimeout(timer);
      const text = Buffer.concat(chunks).toString('latin1');
      const split = text.indexOf('\r\n\r\n');
      const head = (split < 0 ? text : text.slice(0, split)).split('\r\n');
      const headers = {};
      for (const line of head.slice(1)) {
        const colon = line.indexOf(':');
        headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
      }
      const body = split < 0 ? '' : text.slice(split + 4);
      resolve({status: Number((/^HTTP\/1\.1 (\d{3})/.exec(head[0]) || [])[1]), headers,
               body, raw: Buffer.from(body, 'latin1')});
    });
    if (halfClose) socket.end(bytes);
    else socket.write(bytes);
  });
}

const request = (method, target, headers = '') =>
  `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n${headers}Connection: close\r\n\r\n`;

// The page's compressed copies, as the build writes them.
function writeCopies(file, contents) {
  fs.writeFileSync(`${file}.br`, zlib.brotliCompressSync(contents));
  fs.writeFileSync(`${file}.gz`, zlib.gzipSync(contents));
}

describe('the site server', () => {
  let home;
  let site;
  let server;
  let port;
  const page = '<!doctype html><title>the page</title>\n';

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
    site = path.join(home, 'build-web');
    fs.mkdirSync(site);
    fs.writeFileSync(path.join(site, 'index.html'), page);
    // What a build folder holds besides the site.
    fs.mkdirSync(path.join(site, 'web'));
    fs.writeFileSync(path.join(site, 'web', 'color-and-shading.js'), 'var Module;\n');
    fs.writeFileSync(path.join(site, 'CMakeCache.txt'), `CMAKE_HOME_DIRECTORY:INTERNAL=${home}\n`);
    fs.writeFileSync(path.join(site, 'Makefile'), 'all:\n');
    fs.writeFileSync(path.join(site, 'compile_commands.json'), '[]\n');
    fs.writeFileSync(path.join(home, 'secret'), 'not of the site\n');
    fs.writeFileSync(path.join(home, 'secret.gz'), zlib.gzipSync('not of the site\n'));
    writeCopies(path.join(site, 'index.html'), page);
    server = await serve(siteFiles(site));
    port = new URL(server.url).port;
  });
  after(async () => {
    if (server) await server.close();
    fs.rmSync(home, {recursive: true, force: true});
  });

  test('answers each request as the site allows', async () => {
    const long = '/' + 'a'.repeat(70000);
    const cases = [
      // [what is sent, status, for 200 the type, and how it is sent]
      [request('GET', '/'), 200, 'text/html; charset=utf-8'],
      [request('GET', '/index.html'), 200, 'text/html; charset=utf-8'],
      [request('GET', '/index.html?reload=2#top'), 200, 'text/html; charset=utf-8'],
      // A whole request, then the client's end of the connection: the
      // answer must still come.
      ['GET /index.html HTTP/1.0\r\n\r\n', 200, 'text/html; charset=utf-8', {halfClose: true}],
      [request('GET', '/', 'Accept-Encoding: br\r\n'), 200, 'text/html; charset=utf-8',
       {halfClose: true}],
      [request('HEAD', '/'), 200, 'text/html; charset=utf-8', {halfClose: true}],
      [request('GET', '/Makefile'), 404, undefined, {halfClose: true}],
      [request('GET', '/%69ndex.html'), 200, 'text/html; charset=utf-8'],
      // Not of the site: the build tree (the page's script and compressed
      // copies are served in it and as it), the file system, JavaScript's
      // own names.
      [request('GET', '/color-and-shading.js'), 404],
      [request('GET', '/web/color-and-shading.js'), 404],
      [request('GET', '/color-and-shading.wasm'), 404],
      [request('GET', '/index.html.gz'), 404],
      [request('GET', '/index.html.br', 'Accept-Encoding: br\r\n'), 404],
      [request('GET', '/CMakeCache.txt'), 404],
      [request('GET', '/Makefile'), 404],
      [request('GET', '/compile_commands.json'), 404],
      [request('GET', '/..%2f..%2f..%2f..%2fdev%2fzero'), 404],
      [request('GET', '/proc/self/fd/0'), 404],
      [request('GET', '/../secret'), 404],
      [request('GET', '/%2e%2e/secret'), 404],
      [request('GET', '/..\\secret'), 404],
      [request('GET', '//etc/hostname'), 404],
      [request('GET', '/index.html/'), 404],
      [request('GET', '/%00'), 404],
      [request('GET', '/index.html%00'), 404],
      [request('GET', '/__proto__'), 404],
      [request('GET', '/constructor'), 404],
      [request('GET', '/'.repeat(50)), 404],
      // URLs that do not decode.
      [request('GET', '/%'), 400],
      [request('GET', '/a%ff'), 400],
      [request('GET', '/%c0%af'), 400],
      [request('GET', 'index.html'), 400],
      // The whole URL, as to a proxy: the site's own names at its own
      // address, as the path alone names them, and no other server's.
      [request('GET', `http://127.0.0.1:${port}/`), 200, 'text/html; charset=utf-8'],
      [request('GET', `http://127.0.0.1:${port}`), 200, 'text/html; charset=utf-8'],
      [request('GET', `http://127.0.0.1:${port}?reload=2`), 200, 'text/html; charset=utf-8'],
      [request('HEAD', `http://localhost:${port}/index.html?reload=2#top`), 200,
       'text/html; charset=utf-8'],
      [request('GET', `HTTP://LocalHost:${port}/%69ndex.html`), 200, 'text/html; charset=utf-8'],
      [request('GET', `http://127.0.0.1:${port}/Makefile`), 404],
      [request('GET', `http://127.0.0.1:${port}/../secret`), 404],
      [request('GET', `http://127.0.0.1:${port}//etc/hostname`), 404],
      [request('GET', `http://127.0.0.1:${port}/%`), 400],
      [request('GET', 'http://127.0.0.1/index.html'), 400],
      [request('GET', `http://127.0.0.1:${Number(port) + 1}/`), 400],
      [request('GET', `http://127.0.0.2:${port}/`), 400],
      [request('GET', `http://[::1]:${port}/`), 400],
      [request('GET', `http://example.com:${port}/`), 400],
      [request('GET', `http://127.0.0.1.example.com:${port}/`), 400],
      [request('GET', `http://127.0.0.1:${port}@example.com/`), 400],
      [request('GET', `http://user@127.0.0.1:${port}/`), 400],
      [request('GET', `https://127.0.0.1:${port}/`), 400],
      [request('GET', `ftp://127.0.0.1:${port}/`), 400],
      [request('GET', `http:/127.0.0.1:${port}/`), 400],
      // Other methods, on the site's own page too.
      ...['POST', 'PUT', 'DELETE', 'OPTIONS', 'TRACE', 'PATCH', 'PROPFIND'].map(
        (m) => [request(m, '/index.html'), 405]),
      [request('OPTIONS', '*'), 405],
      // Methods Node's parser does not know, lower case among them: methods
      // are case-sensitive.
      [request('FOO', '/index.html'), 501],
      [request('get', '/index.html'), 501],
      [request('Get', '/'), 501],
      // One Host, of a host's form, whichever host it names.
      [request('GET', '/', 'Host: example.com\r\n'), 400],
      [request('GET', '/', 'host: 127.0.0.1\r\n'), 400],
      [request('GET', '/').replace('127.0.0.1', '127.0.0.1 example.com'), 400],
      [request('GET', '/').replace('127.0.0.1', '127.0.0.1/index.html'), 400],
      [request('GET', '/').replace('127.0.0.1', 'example.com'), 200, 'text/html; charset=utf-8'],
      [request('GET', '/').replace('127.0.0.1', `localhost:${port}`), 200, 'text/html; charset=utf-8'],
      [request('GET', '/').replace('127.0.0.1', `[::1]:${port}`), 200, 'text/html; charset=utf-8'],
      // A tunnel, which Node hands over apart from other methods.
      [request('CONNECT', '127.0.0.1:80'), 405],
      [request('CONNECT', '127.0.0.1:80'), 405, undefined, {halfClose: true}],
      // Malformed requests, as raw bytes.
      [request('GET', long), 431],
      ['GARBAGE\r\n\r\n', 400],
      ['GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n', 400],
      ['GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: many\r\n\r\n', 400],
      ['GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n', 400],
      ['GET /\0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', 400],
      ['\0\0\0\0\r\n\r\n', 400],
      ['GET / HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n', 400],
    ];
    for (const [bytes, status, type, how] of cases) {
      const what = JSON.stringify(bytes.slice(0, 60)) + (how ? ' ' + JSON.stringify(how) : '');
      const answer = await send(port, bytes, how);
      assert.equal(answer.status, status, what);
      if (status === 200) {
        assert.equal(answer.headers['content-type'], type, what);
      } else {
        assert.ok(!answer.body.includes('not of the site') && !answer.body.includes(home), what);
      }
      if (status === 405) assert.equal(answer.headers.allow, 'GET, HEAD', what);
    }
    const good = await send(port, request('GET', '/'));
    assert.equal(good.status, 200);
    assert.equal(good.body, page);
  });

  // Requests sent together are answered in order; a malformed one (so
  // malformed that it is no request Node hands over) and a CONNECT (which
  // Node hands over as a bare socket) end the connection, each answered
  // after the requests before it, else the client takes the error for its
  // GET.
  test('answers the requests sent together in order, up to a CONNECT or a malformed one',
       async () => {
    const keep = (method, target) => `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`;
    const tunnel = keep('CONNECT', '127.0.0.1:80');
    const cases = [
      // [what is sent, the statuses in order, the pages among the bodies,
      //  and how it is sent]
      [keep('GET', '/') + tunnel, [200, 405], 1],
      [keep('GET', '/') + tunnel, [200, 405], 1, {halfClose: true}],
      [keep('HEAD', '/') + keep('GET', '/Makefile') + keep('GET', '/index.html') + tunnel,
       [200, 404, 200, 405], 1],
      [keep('POST', '/') + tunnel, [405, 405], 0],
      [keep('GET', '/') + 'GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n', [200, 400], 1],
      [keep('GET', '/') + keep('FOO', '/'), [200, 501], 1],
      [keep('GET', '/') + keep('GET', '/') + keep('GET', `/${'a'.repeat(70000)}`), [200, 200, 431], 2],
      [keep('GET', '/') + 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n',
       [200, 400], 1],
      // As many as a connection may have waiting, the connection closed
      // after the last; or with the client's end of it.
      [keep('GET', '/').repeat(kQueue - 1) + request('GET', '/'), Array(kQueue).fill(200), kQueue],
      [keep('GET', '/').repeat(kQueue), Array(kQueue).fill(200), kQueue, {halfClose: true}],
    ];
    for (const [bytes, statuses, pages, how] of cases) {
      const what = JSON.stringify(bytes) + (how ? ' ' + JSON.stringify(how) : '');
      const answer = await send(port, bytes, how);
      const text = `HTTP/1.1 ${answer.status}\r\n\r\n${answer.body}`;
      assert.deepEqual([...text.matchAll(/^HTTP\/1\.1 (\d{3})/gm)].map((m) => Number(m[1])),
                       statuses, what);
      assert.equal(text.split(page).length - 1, pages, what);
    }
  });

  // Requests sent together, and the client's end of the connection: their
  // answers are all sent, however long they take, and then the server
  // closes it. A page of a megabyte, so that they take a while.
  test('a client that sends its requests and closes its side gets every answer', async () => {
    const large = fs.mkdtempSync(path.join(home, 'large-'));
    const big = `<!doctype html><title>a large page</title>\n${'x'.repeat(1 << 20)}\n`;
    fs.writeFileSync(path.join(large, 'index.html'), big);
    const other = await serve(siteFiles(large));
    try {
      const keep = request('GET', '/').replace('Connection: close\r\n', '');
      const answer = await send(new URL(other.url).port, keep.repeat(kQueue), {halfClose: true});
      assert.equal(answer.body.split(big).length - 1, kQueue);
    } finally {
      await other.close();
    }
  });

  test('HEAD gives the headers of GET and no body', async () => {
    const answer = await send(port, request('HEAD', '/index.html'));
    assert.equal(answer.status, 200);
    assert.equal(answer.headers['content-length'], String(Buffer.byteLength(page)));
    assert.equal(answer.body, '');
  });

  // A reload of a page the browser holds asks whether it changed, by its
  // ETag or its Last-Modified, and an unchanged page is not sent again; a
  // request on a condition that the page has not changed (If-Match,
  // If-Unmodified-Since) is refused with 412 when it has. The files' time
  // is the middle of a second, which a date cannot hold.
  test('answers 304 and no body to a client whose copy is current, 412 to a failed condition',
       async () => {
    const file = path.join(site, 'index.html');
    const time = Date.UTC(1994, 10, 6, 8, 49, 37, 500) / 1000;
    const date = 'Sun, 06 Nov 1994 08:49:37 GMT';
    const touch = () => ['', '.br', '.gz'].forEach((s) => fs.utimesSync(file + s, time, time));
    const get = (conditions, accept = '', method = 'GET') =>
      send(port, request(method, '/index.html', accept + conditions));
    touch();
    try {
      const tags = {};
      for (const [accept, encoding] of [['', 'none'], ['Accept-Encoding: gzip\r\n', 'gzip'],
                                        ['Accept-Encoding: br\r\n', 'br']]) {
        const full = await get('', accept);
        assert.equal(full.status, 200, encoding);
        assert.match(full.headers.etag, /^"[^"]+"$/, encoding);
        assert.equal(full.headers['last-modified'], date, encoding);
        tags[encoding] = full.headers.etag;
      }
      assert.equal(new Set(Object.values(tags)).size, 3, 'each copy its own ETag');
      const tag = tags.none;
      const cases = [
        // [the request's conditions, status, and its Accept-Encoding]
        [`If-None-Match: ${tag}`, 304],
        [`If-None-Match: W/${tag}`, 304],
        [`If-None-Match: "other", ${tag}`, 304],
        ['If-None-Match: *', 304],
        ['If-None-Match: "other"', 200],
        [`If-None-Match: ${tag.slice(0, -2)}"`, 200],
        [`If-None-Match: ${tags.gzip}`, 200],
        [`If-None-Match: ${tags.gzip}`, 304, 'Accept-Encoding: gzip\r\n'],
        [`If-None-Match: ${tags.br}`, 304, 'Accept-Encoding: gzip, br\r\n'],
        [`If-None-Match: ${tag}`, 200, 'Accept-Encoding: br\r\n'],
        [`If-Modified-Since: ${date}`, 304],
        ['If-Modified-Since: Sunday, 06-Nov-94 08:49:37 GMT', 304],
        ['If-Modified-Since: Sun Nov  6 08:49:37 1994', 304],
        ['If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT', 304],
        [`If-Modified-Since: ${date}`, 304, 'Accept-Encoding: br\r\n'],
        ['If-Modified-Since: Sun, 06 Nov 1994 08:49:36 GMT', 200],
        ['If-Modified-Since: 2100-01-01', 200],
        ['If-Modified-Since: tomorrow', 200],
        [`If-Modified-Since: ${date}, ${date}`, 200],
        // Dates that are not: ignored.
        [`If-Modified-Since: ${date}\r\nIf-Modified-Since: ${date}`, 200],
        ['If-Modified-Since: Mon, 31 Feb 2027 00:00:00 GMT', 200],
        ['If-Modified-Since: Sat, 06 Nov 1994 08:49:37 GMT', 200],
        ['If-Modified-Since: Sun, 06 Nov 1994 24:00:00 GMT', 200],
        ['If-Modified-Since: Sun, 06 Nov 1994 08:49:37 gmt', 200],
        // If-None-Match, when sent, decides alone.
        [`If-None-Match: "other"\r\nIf-Modified-Since: ${date}`, 200],
        [`If-None-Match: ${tag}\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:36 GMT`, 304],
        // If-Match: a tag of the copy sent, compared strongly.
        [`If-Match: ${tag}`, 200],
        [`If-Match: "other", ${tag}`, 200],
        ['If-Match: *', 200],
        ['If-Match: "other"', 412],
        [`If-Match: W/${tag}`, 412],
        [`If-Match: ${tags.gzip}`, 412],
        [`If-Match: ${tags.gzip}`, 200, 'Accept-Encoding: gzip\r\n'],
        // If-Unmodified-Since, without If-Match: a valid date no earlier than
        // the file's.
        [`If-Unmodified-Since: ${date}`, 200],
        ['If-Unmodified-Since: Fri, 01 Jan 2100 00:00:00 GMT', 200],
        ['If-Unmodified-Since: Sun, 06 Nov 1994 08:49:36 GMT', 412],
        ['If-Unmodified-Since: Sat, 05 Nov 1994 08:49:37 GMT, Sun, 06 Nov 1994 08:49:37 GMT', 200],
        ['If-Unmodified-Since: Mon, 31 Oct 1994 08:49:37 GMT', 412],
        ['If-Unmodified-Since: Mon, 31 Sep 1994 08:49:37 GMT', 200],
        [`If-Match: ${tag}\r\nIf-Unmodified-Since: Sun, 06 Nov 1994 08:49:36 GMT`, 200],
        // Those two first, then If-None-Match or If-Modified-Since.
        [`If-Match: "other"\r\nIf-None-Match: ${tag}`, 412],
        [`If-Match: ${tag}\r\nIf-None-Match: ${tag}`, 304],
        [`If-Unmodified-Since: ${date}\r\nIf-None-Match: ${tag}`, 304],
        ['If-Unmodified-Since: Sun, 06 Nov 1994 08:49:36 GMT\r\nIf-Modified-Since: ' + date, 412],
      ];
      for (const [conditions, status, accept = ''] of cases) {
        for (const method of ['GET', 'HEAD']) {
          const what = `${method} ${accept}${conditions}`;
          const answer = await get(`${conditions}\r\n`, accept, method);
          assert.equal(answer.status, status, what);
          if (status === 412) {
            assert.ok(!answer.body.includes('the page'), what);
            continue;
          }
          assert.equal(answer.headers['cache-control'], 'no-cache', what);
          assert.equal(answer.headers.vary, 'Accept-Encoding', what);
          if (status === 304) {
            assert.equal(answer.body, '', what);
            assert.ok(Object.values(tags).includes(answer.headers.etag), what);
          } else if (method === 'GET') {
            assert.equal(answer.headers['content-length'], String(answer.raw.length), what);
          }
        }
      }
      // The same bytes written again are the same page; other bytes are not,
      // though the file's time is the same, nor a page changed since a date.
      fs.writeFileSync(file, page);
      assert.equal((await get(`If-None-Match: ${tag}\r\n`)).status, 304);
      const changed = page.replace('page', 'PAGE');  // of the same size
      fs.writeFileSync(file, changed);
      touch();
      const answer = await get(`If-None-Match: ${tag}\r\n`);
      assert.equal(answer.status, 200);
      assert.equal(answer.body, changed);
      assert.notEqual(answer.headers.etag, tag);
      assert.equal((await get(`If-None-Match: ${answer.headers.etag}\r\n`)).status, 304);
      fs.utimesSync(file, time + 1, time + 1);
      assert.equal((await get(`If-Modified-Since: ${date}\r\n`)).body, changed);
    } finally {
      fs.writeFileSync(file, page);
      writeCopies(file, page);
    }
  });

  // The kernel dates a file's change by a coarse clock: a page written again
  // in place, with as many bytes, right after it was read may keep the size
  // and the times it had, and is still sent as it is now.
  test('a page written again at once, with as many bytes, is sent as it is now', async () => {
    const file = path.join(site, 'index.html');
    try {
      for (let i = 0; i < 20; i++) {
        const before = page.replace('page', `p${i % 10}ge`);
        const now = page.replace('page', `P${i % 10}GE`);
        fs.writeFileSync(file, before);
        assert.equal((await send(port, request('GET', '/index.html'))).body, before, `round ${i}`);
        fs.writeFileSync(file, now);
        assert.equal((await send(port, request('GET', '/index.html'))).body, now, `round ${i}`);
      }
    } finally {
      fs.writeFileSync(file, page);
      writeCopies(file, page);
    }
  });

  // A file dated in the future was last modified, as far as a client can
  // tell, when it is sent: its Last-Modified is the answer's Date, never
  // later (RFC 9110, 8.8.2.1), and a client that sends that date back is
  // sent the page, whose own date is later still.
  test('sends no Last-Modified later than its Date', async () => {
    const file = path.join(site, 'index.html');
    const future = Date.now() / 1000 + 86400;
    ['', '.br', '.gz'].forEach((s) => fs.utimesSync(file + s, future, future));
    try {
      for (const accept of ['', 'Accept-Encoding: gzip\r\n']) {
        const answer = await send(port, request('GET', '/index.html', accept));
        assert.equal(answer.status, 200, accept);
        assert.equal(answer.headers['last-modified'], answer.headers.date, accept);
        const again = await send(port, request('GET', '/index.html', accept +
                                                `If-Modified-Since: ${answer.headers.date}\r\n`));
        assert.equal(again.status, 200, accept);
      }
    } finally {
      fs.writeFileSync(file, page);
      writeCopies(file, page);
    }
  });

  // Names of the site that are not a regular file with one name, each in a
  // site of its own. A FIFO would hold a read for ever; a hard link, unlike
  // a symbolic one, cannot be told from the file it shares, which may be
  // anywhere on the disk.
  test('serves no link and nothing but a regular file of one name', async () => {
    const secret = path.join(home, 'secret');
    const kinds = {
      'a symbolic link out of the site': (file) => fs.symlinkSync(secret, file),
      'a symbolic link inside it': (file) => {
        fs.writeFileSync(`${file}.page`, page);
        fs.symlinkSync(path.basename(`${file}.page`), file);
      },
      'a hard link to a file outside it': (file) => fs.linkSync(secret, file),
      'a hard link inside it': (file) => {
        fs.writeFileSync(`${file}.page`, page);
        fs.linkSync(`${file}.page`, file);
      },
      'a FIFO': (file) => execFileSync('mkfifo', [file]),
      'a folder': (file) => fs.mkdirSync(file),
    };
    for (const [kind, make] of Object.entries(kinds)) {
      const odd = fs.mkdtempSync(path.join(home, 'odd-'));
      make(path.join(odd, 'index.html'));
      const other = await serve(siteFiles(odd));
      try {
        const oddPort = new URL(other.url).port;
        for (const name of ['/', '/index.html']) {
          const answer = await send(oddPort, request('GET', name, 'Accept-Encoding: gzip\r\n'));
          assert.equal(answer.status, 404, `${name} as ${kind}`);
        }
      } finally {
        await other.close();
      }
    }
    assert.equal((await send(port, request('GET', '/'))).body, page);
  });

  // The copies the build writes next to the site's files, chosen by what
  // the client accepts; the answer varies with Accept-Encoding either way.
  test('sends the compressed copy the client accepts', async () => {
    const decode = {br: zlib.brotliDecompressSync, gzip: zlib.gunzipSync,
                    none: (b) => b};
    const cases = [
      // [Accept-Encoding, the encoding sent]
      [undefined, 'none'],
      ['identity', 'none'],
      ['gzip', 'gzip'],
      ['br', 'br'],
      ['gzip, deflate, br', 'br'],
      ['gzip, deflate, br, zstd', 'br'],
      ['GZIP', 'gzip'],
      ['br;q=0, gzip', 'gzip'],
      ['br; q=0.5, gzip;q=0', 'br'],
      ['br;q=0,gzip;q=0', 'none'],
      ['deflate, zstd', 'none'],
      ['*', 'none'],
    ];
    for (const [accept, sent] of cases) {
      for (const method of ['GET', 'HEAD']) {
        const what = `${method} with Accept-Encoding: ${accept}`;
        const answer = await send(port, request(method, '/index.html',
                                                accept === undefined ? '' : `Accept-Encoding: ${accept}\r\n`));
        assert.equal(answer.status, 200, what);
        assert.equal(answer.headers['content-type'], 'text/html; charset=utf-8', what);
        assert.equal(answer.headers.vary, 'Accept-Encoding', what);
        assert.equal(answer.headers['content-encoding'], sent === 'none' ? undefined : sent, what);
        const length = Number(answer.headers['content-length']);
        if (method === 'HEAD') {
          assert.equal(answer.body, '', what);
        } else {
          assert.equal(answer.raw.length, length, what);
          assert.equal(decode[sent](answer.raw).toString(), page, what);
        }
      }
    }
    // A copy that is a link is no more served than a file that is one.
    const copy = path.join(site, 'index.html.gz');
    fs.renameSync(copy, `${copy}.kept`);
    fs.linkSync(path.join(home, 'secret.gz'), copy);
    try {
      const answer = await send(port, request('GET', '/', 'Accept-Encoding: gzip\r\n'));
      assert.equal(answer.headers['content-encoding'], undefined);
      assert.equal(answer.body, page);
    } finally {
      fs.renameSync(`${copy}.kept`, copy);
    }
  });

  // A copy the build wrote before the page changed is not the page: the
  // page goes as it is until the build writes the copies again.
  test('a page rebuilt while serving is served anew', async () => {
    const file = path.join(site, 'index.html');
    const past = new Date(Date.now() - 10000);
    for (const suffix of ['.br', '.gz']) fs.utimesSync(file + suffix, past, past);
    const rebuilt = '<!doctype html><title>the page, rebuilt</title>\n';
    fs.writeFileSync(file, rebuilt);
    try {
      for (const accept of ['', 'Accept-Encoding: gzip, br\r\n']) {
        const answer = await send(port, request('GET', '/index.html', accept));
        assert.equal(answer.body, rebuilt, accept);
        assert.equal(answer.headers['content-encoding'], undefined, accept);
      }
    } finally {
      fs.writeFileSync(file, page);
      writeCopies(file, page);
    }
  });

  test('slow clients hold up no one else', async () => {
    // Each sends half a request and then nothing.
    const slow = [];
    try {
      for (let i = 0; i < 50; i++) {
        const s = net.connect(port, '127.0.0.1');
        s.on('error', () => {});
        s.write('GET /index.html HTTP/1.1\r\nHost: 127.0');
        slow.push(s);
      }
      const answers = await Promise.all(
        Array.from({length: 100}, () => send(port, request('GET', '/index.html'))));
      assert.deepEqual(new Set(answers.map((a) => a.status)), new Set([200]));
    } finally {
      slow.forEach((s) => s.destroy());
    }
  });

  // What Node reports on the listening socket once it listens (a failed
  // accept) is reported and passed over, however often it comes.
  test('errors of the listening socket do not end the server', async () => {
    const reported = [];
    const log = console.error;
    console.error = (text) => reported.push(text);
    try {
      for (let i = 0; i < 3; i++) {
        server.server.emit('error', Object.assign(new Error(`accept EMFILE ${i}`), {code: 'EMFILE'}));
        assert.equal((await send(port, request('GET', '/'))).body, page);
      }
    } finally {
      console.error = log;
    }
    assert.deepEqual(reported, [0, 1, 2].map((i) => `web/serve.js: accept EMFILE ${i}`));
  });

  test('a port in use is refused, not shared', async () => {
    await assert.rejects(serve(siteFiles(site), Number(port)), {code: 'EADDRINUSE'});
    assert.equal((await send(port, request('GET', '/'))).status, 200);
  });
});

// The server in a process of its own, serving dir: resolves to {child,
// port, log()}, log() being what it wrote on its standard error so far. It
// ends with the test's process too, when its pipe closes; stopChild ends it.
const kServer = `
  const {serve, siteFiles} = require(process.argv[1]);
  serve(siteFiles(process.argv[2])).then((site) => console.log(site.url));
  process.stdin.on('end', () => process.exit(0)).resume();`;
async function serveInChild(dir) {
  const child = spawn(process.execPath, ['-e', kServer, require.resolve('../../web/serve.js'), dir]);
  let log = '';
  child.stderr.on('data', (c) => { log += c; });
  const url = await new Promise((resolve, reject) => {
    child.stdout.once('data', (c) => resolve(String(c).trim()));
    child.once('exit', (code) => reject(new Error(`the server ended (${code}): ${log}`)));
  });
  return {child, port: new URL(url).port, log: () => log};
}
async function stopChild(child) {
  if (child && child.exitCode === null) {
    const ended = new Promise((done) => child.once('exit', done));
    child.stdin.end();
    await ended;
  }
}

// Resolves once `condition()` holds, polled; rejects after kDeadline, with
// what `what()` says then.
async function waitFor(condition, what) {
  const deadline = Date.now() + kDeadline;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`not within ${kDeadline} ms: ${what()}`);
    await new Promise((wait) => setTimeout(wait, 20));
  }
}

// The server in a process of its own, its limit of open files lowered while
// it runs (prlimit) to leave it one descriptor: the connection takes it, and
// the page finds none to be opened with. The server is not at fault, nor the
// page missing.
describe('the site server out of file descriptors', () => {
  let home;
  let child;
  let port;
  let log;
  const page = '<!doctype html><title>the page</title>\n';
  let idle;  // the sockets it has open before any client comes

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
    fs.writeFileSync(path.join(home, 'index.html'), page);
    writeCopies(path.join(home, 'index.html'), page);
    ({child, port, log} = await serveInChild(home));
    idle = sockets(child.pid);
  });
  after(async () => {
    await stopChild(child);
    fs.rmSync(home, {recursive: true, force: true});
  });

  // The sockets the process has open.
  function sockets(pid) {
    return fs.readdirSync(`/proc/${pid}/fd`).filter((fd) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:');
      } catch {
        return false;  // closed since it was listed
      }
    }).length;
  }
  // Waits until the server has closed the connections of the requests
  // before: a client sees its connection closed before the server has
  // closed its own descriptor of it, and a descriptor freed after the
  // limit is set would be one more for the next connection.
  const settled = () => waitFor(() => sockets(child.pid) === idle,
                                () => `${sockets(child.pid)} sockets open, ${idle} before any client`);

  // The lowest `count` descriptor numbers the process has not open.
  function freeDescriptors(pid, count) {
    const open = new Set(fs.readdirSync(`/proc/${pid}/fd`).map(Number));
    const free = [];
    for (let fd = 0; free.length < count; fd++) if (!open.has(fd)) free.push(fd);
    return free;
  }
  const prlimit = (...args) => execFileSync('prlimit', ['--pid', String(child.pid), ...args],
                                            {encoding: 'utf8'});

  test('answers 503 and says so in its log, and serves again once it can', async () => {
    const soft = prlimit('--nofile', '--raw', '--noheadings', '--output', 'SOFT').trim();
    await settled();
    prlimit(`--nofile=${freeDescriptors(child.pid, 2)[1]}:`);
    const cases = [
      // [what is sent, status]
      [request('GET', '/'), 503],
      [request('GET', '/index.html', 'Accept-Encoding: gzip, br\r\n'), 503],
      [request('HEAD', '/'), 503],
      // A name that is no file of the site opens nothing.
      [request('GET', '/Makefile'), 404],
    ];
    try {
      for (const [bytes, status] of cases) {
        await settled();
        const answer = await send(port, bytes);
        assert.equal(answer.status, status, bytes);
        if (status === 503) assert.equal(answer.headers['retry-after'], '1', bytes);
      }
    } finally {
      prlimit(`--nofile=${soft}:`);
    }
    const good = await send(port, request('GET', '/'));
    assert.equal(good.status, 200);
    assert.equal(good.body, page);
    // One line for each 503, naming the file and the error.
    await waitFor(() => log().split('\n').length > 3, log);
    const file = path.join(home, 'index.html');
    assert.deepEqual(log().split('\n'), [
      ...Array(3).fill(`web/serve.js: EMFILE: too many open files, open '${file}'`), '']);
  });

  // With none left for the connection itself, libuv (which keeps one spare
  // for this) accepts it and closes it at once: the client sees its
  // connection closed, unanswered.
  test('closes a connection it has no descriptor for, and serves again once it can', async () => {
    const soft = prlimit('--nofile', '--raw', '--noheadings', '--output', 'SOFT').trim();
    await settled();
    prlimit(`--nofile=${freeDescriptors(child.pid, 1)[0]}:`);
    try {
      const answer = await send(port, request('GET', '/'));
      assert.ok(Number.isNaN(answer.status), `answered ${answer.status}`);
    } finally {
      prlimit(`--nofile=${soft}:`);
    }
    assert.equal((await send(port, request('GET', '/'))).body, page);
  });
});

// The server in a process of its own, against clients that send and never
// read, and clients that leave: what it holds (its resident memory, its
// descriptors) is read from /proc.
describe('the site server against clients that flood it or leave', () => {
  let home;
  let child;
  let port;
  // A page of the site's size, of bytes that do not repeat.
  const page = `<!doctype html><title>a large page</title>\n${
    crypto.randomBytes(96 * 1024).toString('base64')}\n`;

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
    fs.writeFileSync(path.join(home, 'index.html'), page);
    ({child, port} = await serveInChild(home));
    for (let i = 0; i < 5; i++) assert.equal((await send(port, request('GET', '/'))).body, page);
  });
  after(async () => {
    await stopChild(child);
    fs.rmSync(home, {recursive: true, force: true});
  });

  const descriptors = () => fs.readdirSync(`/proc/${child.pid}/fd`).length;
  const kibibytes = (field) =>
    Number(new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm').exec(fs.readFileSync(`/proc/${child.pid}/status`,
                                                                         'utf8'))[1]);

  // A connection sends a megabyte of requests for the page and reads
  // nothing. Every request it has waiting costs the server what Node makes
  // of it, and no copy of the page: the page is read once, and each answer
  // shares its bytes. Past the requests a browser would ever have waiting,
  // the connection is closed, and what it cost is let go; meanwhile another
  // client is answered.
  test('a client that sends and never reads costs no copy of the page, and is let go', async () => {
    const open = descriptors();
    // The peak of resident memory from here on (clear_refs: 5 resets it).
    fs.writeFileSync(`/proc/${child.pid}/clear_refs`, '5');
    const resident = kibibytes('VmRSS');
    const flood = net.connect(port, '127.0.0.1');
    try {
      flood.on('error', () => {});
      flood.pause();
      flood.write(request('GET', '/').replace('Connection: close\r\n', '').repeat(30000));
      const other = await send(port, request('GET', '/'));
      assert.equal(other.status, 200);
      assert.equal(other.body, page);
      // In MiB: some hundreds of copies of the page, where a copy for each
      // request of one read of the connection would be thousands.
      const grown = (kibibytes('VmHWM') - resident) / 1024;
      assert.ok(grown < 64, `the server grew by ${grown.toFixed(1)} MiB`);
      await waitFor(() => descriptors() <= open,
                    () => `the server still has ${descriptors() - open} more descriptors open`);
    } finally {
      flood.destroy();
    }
  });

  // What the server reads (rchar: the bytes of its reads, of files and
  // sockets) while clients ask for an unchanged page: the requests, not the
  // page. It reads a page changed in the last moments anew each time (the
  // kernel's file times are coarse), so the test waits until the page's
  // change is a second old.
  test('reads a page once, however many ask for it', async () => {
    const {ctimeMs} = fs.statSync(path.join(home, 'index.html'));
    await waitFor(() => Date.now() > ctimeMs + 1000, () => 'the page is not a second old');
    const read = () => Number(/^rchar: (\d+)$/m.exec(fs.readFileSync(`/proc/${child.pid}/io`, 'utf8'))[1]);
    assert.equal((await send(port, request('GET', '/'))).body, page);
    const before = read();
    const keep = request('GET', '/').replace('Connection: close\r\n', '');
    for (let i = 0; i < 10; i++) {
      const answer = await send(port, keep.repeat(kQueue - 1) + request('GET', '/'));
      assert.equal(answer.body.split(page).length - 1, kQueue);
    }
    const bytes = read() - before;
    assert.ok(bytes < Buffer.byteLength(page), `the server read ${bytes} bytes`);
  });

  // However a client leaves, the server closes its side and keeps no
  // descriptor: twenty connections of each kind at once.
  test('keeps no descriptor of a connection the client has closed', async () => {
    const open = descriptors();
    const keep = (method, target) => `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`;
    const kinds = {
      // [what is sent first, whether to wait for an answer, what is sent in
      //  a later packet]
      'a refused CONNECT, then more bytes': [keep('CONNECT', '127.0.0.1:80'), true, 'more\r\n'],
      'a refused CONNECT, unread': [keep('CONNECT', '127.0.0.1:80'), false, ''],
      'a malformed request, then more bytes': ['GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n', true,
                                               'more\r\n'],
      'an unknown method, then more bytes': [keep('FOO', '/'), true, 'more\r\n'],
      'a request answered, the connection kept': [keep('GET', '/'), true, ''],
      'half a request': ['GET / HTTP/1.1\r\nHost: 127.0', false, ''],
    };
    for (const [kind, [first, wait, then]] of Object.entries(kinds)) {
      await Promise.all(Array.from({length: 20}, () => new Promise((closed) => {
        const socket = net.connect(port, '127.0.0.1');
        socket.on('error', () => {});
        socket.on('close', closed);
        const leave = () => (then ? socket.write(then, () => socket.destroy()) : socket.destroy());
        socket.write(first, () => { if (!wait) leave(); });
        if (wait) socket.once('data', () => setImmediate(leave));
      })));
      await waitFor(() => descriptors() <= open,
                    () => `${kind}: the server still has ${descriptors() - open} more descriptors open`);
    }
    assert.equal((await send(port, request('GET', '/'))).body, page);
  });
});

// A site of several pages and a figure, as the build lists them in
// site-files.txt: each name of the list is served, with its type, and
// nothing else, however near (a page the list leaves out, the list itself, a
// folder, a name that leaves the folder), and a line of the list that would
// leave the folder is no name of the site.
describe('the site as its build lists it', () => {
  let home;
  let site;
  let server;
  let port;
  const exercise = '<!doctype html><title>an exercise</title>\n';
  const png = Buffer.from('\x89PNG\r\n\x1a\n a figure', 'latin1');

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
    site = path.join(home, 'build-web');
    for (const dir of ['exercises', 'figures']) fs.mkdirSync(path.join(site, dir), {recursive: true});
    fs.writeFileSync(path.join(site, 'index.html'), '<!doctype html><title>the page</title>\n');
    fs.writeFileSync(path.join(site, 'exercises', 'red-last.html'), exercise);
    writeCopies(path.join(site, 'exercises', 'red-last.html'), exercise);
    fs.writeFileSync(path.join(site, 'exercises', 'unlisted.html'), exercise);
    fs.writeFileSync(path.join(site, 'figures', 'x.png'), png);
    fs.writeFileSync(path.join(home, 'secret'), 'not of the site\n');
    fs.writeFileSync(path.join(site, 'site-files.txt'),
                     ['index.html', 'exercises/red-last.html', 'figures/x.png', '../secret',
                      '/etc/hostname', 'exercises/../../secret', './index.html', 'a//b',
                      'figures\\..\\..\\secret', ''].join('\n'));
    const files = siteFiles(site);
    assert.deepEqual(Object.keys(files), ['index.html', 'exercises/red-last.html', 'figures/x.png']);
    server = await serve(files);
    port = new URL(server.url).port;
  });
  after(async () => {
    if (server) await server.close();
    fs.rmSync(home, {recursive: true, force: true});
  });

  test('serves the names of the list and nothing else', async () => {
    const cases = [
      ['/', 200, 'text/html; charset=utf-8'],
      ['/exercises/red-last.html', 200, 'text/html; charset=utf-8', exercise],
      ['/figures/x.png', 200, 'image/png', png.toString('latin1')],
      ['/exercises/unlisted.html', 404],
      ['/site-files.txt', 404],
      ['/exercises', 404],
      ['/exercises/', 404],
      ['/figures/', 404],
      ['/exercises/red-last.html.gz', 404],
      ['/exercises/../secret', 404],
      ['/exercises/%2e%2e/%2e%2e/secret', 404],
      ['/../secret', 404],
      ['/./index.html', 404],
      ['/a//b', 404],
      ['/etc/hostname', 404],
      // A slash encoded in a segment is no separator.
      ['/figures%2Fx.png', 404],
      ['/exercises%2fred-last.html', 404],
    ];
    for (const [target, status, type, body] of cases) {
      const answer = await send(port, request('GET', target));
      assert.equal(answer.status, status, target);
      if (type) assert.equal(answer.headers['content-type'], type, target);
      if (body) assert.equal(answer.body, body, target);
      if (status !== 200) assert.ok(!answer.body.includes('not of the site'), target);
    }
    // An exercise's page is sent as its compressed copy too.
    const gzipped = await send(port, request('GET', '/exercises/red-last.html',
                                             'Accept-Encoding: gzip\r\n'));
    assert.equal(gzipped.headers['content-encoding'], 'gzip');
    assert.equal(zlib.gunzipSync(gzipped.raw).toString(), exercise);
  });

  // A folder of the site swapped for a symbolic link, to a folder out of
  // the site or inside it, holding a file of the same name: nothing is
  // served through it. The site's own folder may be reached through links
  // (those of the path it is given).
  test('serves no file through a folder that is a symbolic link', async () => {
    const outside = fs.mkdtempSync(path.join(home, 'outside-'));
    fs.writeFileSync(path.join(outside, 'x.png'), 'not of the site\n');
    fs.writeFileSync(path.join(outside, 'red-last.html'), 'not of the site\n');
    const cases = [
      // [the folder, where its link leads, the name asked for]
      ['figures', outside, '/figures/x.png'],
      ['exercises', outside, '/exercises/red-last.html'],
      ['figures', 'figures.kept', '/figures/x.png'],
    ];
    for (const [folder, target, name] of cases) {
      const what = `${name} with ${folder} a link to ${target}`;
      fs.renameSync(path.join(site, folder), path.join(site, `${folder}.kept`));
      fs.symlinkSync(target, path.join(site, folder));
      try {
        for (const accept of ['', 'Accept-Encoding: gzip\r\n']) {
          const answer = await send(port, request('GET', name, accept));
          assert.equal(answer.status, 404, what);
          assert.ok(!answer.body.includes('not of the site'), what);
        }
      } finally {
        fs.unlinkSync(path.join(site, folder));
        fs.renameSync(path.join(site, `${folder}.kept`), path.join(site, folder));
      }
      assert.equal((await send(port, request('GET', name))).status, 200, what);
    }
    const link = path.join(home, 'site-link');
    fs.symlinkSync(site, link);
    const linked = await serve(siteFiles(link));
    try {
      const answer = await send(new URL(linked.url).port, request('GET', '/figures/x.png'));
      assert.equal(answer.status, 200);
      assert.equal(answer.body, png.toString('latin1'));
    } finally {
      await linked.close();
    }
  });
});

// The site as web/site.js writes it, served while it is written again: a
// rebuild puts each file in place whole, renamed over the last (a reader
// of the old file goes on reading it whole), and one that fails leaves the
// site as it was, the lesson's figures too. The lesson is rendered by a
// stand-in for cmark-gfm, which shows one figure.
describe('the site rebuilt while it is served', () => {
  let home;
  let server;
  let port;
  const png = (fill) => Buffer.concat([
    Buffer.from('\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x28\0\0\0\x1e', 'latin1'),
    Buffer.alloc(4096, fill)]);

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
    fs.mkdirSync(path.join(home, 'docs', 'figures'), {recursive: true});
    fs.mkdirSync(path.join(home, 'site'));
    fs.writeFileSync(path.join(home, 'docs', 'lesson.md'), '# The lesson\n');
    fs.writeFileSync(path.join(home, 'docs', 'figures', 'f.png'), png('a'));
    fs.writeFileSync(path.join(home, 'cmark'), '#!/bin/sh\n' +
                     'printf \'<h1>The lesson</h1>\\n<p><img src="figures/f.png" alt="a figure" /></p>\\n\'\n',
                     {mode: 0o755});
    fs.writeFileSync(path.join(home, 'template.html'),
                     '<!doctype html><title>@TITLE@</title><style>\n  body { margin: 0; }\n</style>\n' +
                     '@LESSON@\n<script src="program.js"></script>\n');
    fs.writeFileSync(path.join(home, 'main.cpp'), 'int main() {}\n');
    fs.writeFileSync(path.join(home, 'program.js'), 'var Module;\n');
    assert.equal(build().status, 0);
    server = await serve(siteFiles(path.join(home, 'site')));
    port = new URL(server.url).port;
  });
  after(async () => {
    if (server) await server.close();
    fs.rmSync(home, {recursive: true, force: true});
  });

  const build = () => spawnSync(process.execPath, [
    require.resolve('../../web/site.js'), `--template=${home}/template.html`,
    `--lesson=${home}/docs/lesson.md`, `--cmark=${home}/cmark`, `--source=${home}/main.cpp`,
    `--script=${home}/program.js`, `--out=${home}/site/index.html`, `--site=${home}/site`,
    '--budget-script=100000', '--budget-page=100000'],
  // site.js minifies with terser, which the web build finds in Debian's
  // folder of Node's modules, as here.
  {encoding: 'utf8', env: {...process.env, NODE_PATH: process.env.NODE_PATH || '/usr/share/nodejs'}});

  test('replaces the figures whole, and not at all when the build fails', async () => {
    const figure = async () => (await send(port, request('GET', '/figures/f.png'))).raw;
    assert.deepEqual(await figure(), png('a'));
    const reader = fs.openSync(path.join(home, 'site', 'figures', 'f.png'), 'r');
    try {
      fs.writeFileSync(path.join(home, 'docs', 'figures', 'f.png'), png('b'));
      // A build that stops after the figures, at the list of the site's files.
      const list = path.join(home, 'site', 'site-files.txt.new');
      fs.mkdirSync(list);
      const failed = build();
      fs.rmdirSync(list);
      assert.notEqual(failed.status, 0, failed.stderr);
      assert.deepEqual(await figure(), png('a'));
      const built = build();
      assert.equal(built.status, 0, built.stderr);
      assert.deepEqual(await figure(), png('b'));
      assert.deepEqual(fs.readFileSync(reader), png('a'));
    } finally {
      fs.closeSync(reader);
    }
  });
});
