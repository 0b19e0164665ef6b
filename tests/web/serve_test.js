// web/serve.js against what a browser, a mistaken link or a hostile client may
// send: every request below is written to the socket byte for byte, and after
// them all the server must still answer a good request.
//   node --test tests/web/serve_test.js
'use strict';
const assert = require('assert/strict');
const {execFileSync} = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const {after, before, describe, test} = require('node:test');
const {serve, siteFiles} = require('../../web/serve.js');

const kDeadline = 10000;

// Sends `bytes` on a new connection and resolves to the whole answer, as
// {status, headers, body}; the server is asked to close after it.
function send(port, bytes) {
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
      resolve({status: Number((/^HTTP\/1\.1 (\d{3})/.exec(head[0]) || [])[1]), headers,
               body: split < 0 ? '' : text.slice(split + 4)});
    });
    socket.write(bytes);
  });
}

const request = (method, target) =>
  `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`;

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
    fs.writeFileSync(path.join(site, 'color-and-shading.js'), 'var Module;\n');
    fs.writeFileSync(path.join(site, 'color-and-shading.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d]));
    // What a build folder holds besides the site.
    fs.writeFileSync(path.join(site, 'CMakeCache.txt'), `CMAKE_HOME_DIRECTORY:INTERNAL=${home}\n`);
    fs.writeFileSync(path.join(site, 'Makefile'), 'all:\n');
    fs.writeFileSync(path.join(site, 'compile_commands.json'), '[]\n');
    fs.writeFileSync(path.join(home, 'secret'), 'not of the site\n');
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
      // [what is sent, status, and for 200 the type]
      [request('GET', '/'), 200, 'text/html; charset=utf-8'],
      [request('GET', '/index.html'), 200, 'text/html; charset=utf-8'],
      [request('GET', '/index.html?reload=2#top'), 200, 'text/html; charset=utf-8'],
      [request('GET', '/color-and-shading.js'), 200, 'text/javascript; charset=utf-8'],
      [request('GET', '/color-and-shading.wasm'), 200, 'application/wasm'],
      [request('GET', '/%69ndex.html'), 200, 'text/html; charset=utf-8'],
      // Not of the site: the build tree, the file system, JavaScript's own names.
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
      [request('GET', 'http://127.0.0.1/index.html'), 400],
      // Other methods, on the site's own page too.
      ...['POST', 'PUT', 'DELETE', 'OPTIONS', 'TRACE', 'PATCH', 'PROPFIND'].map(
        (m) => [request(m, '/index.html'), 405]),
      [request('OPTIONS', '*'), 405],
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
    for (const [bytes, status, type] of cases) {
      const what = JSON.stringify(bytes.slice(0, 60));
      const answer = await send(port, bytes);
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

  test('HEAD gives the headers of GET and no body', async () => {
    const answer = await send(port, request('HEAD', '/index.html'));
    assert.equal(answer.status, 200);
    assert.equal(answer.headers['content-length'], String(Buffer.byteLength(page)));
    assert.equal(answer.body, '');
  });

  // Names of the site that are not its regular files: a link out of it, a
  // link inside it, a FIFO (which a read would wait on for ever).
  test('serves no link and nothing but a regular file', async () => {
    const odd = path.join(home, 'odd');
    fs.mkdirSync(odd);
    fs.symlinkSync(path.join(home, 'secret'), path.join(odd, 'color-and-shading.js'));
    fs.writeFileSync(path.join(odd, 'page.html'), page);
    fs.symlinkSync('page.html', path.join(odd, 'index.html'));
    execFileSync('mkfifo', [path.join(odd, 'color-and-shading.wasm')]);
    const other = await serve(siteFiles(odd));
    try {
      const oddPort = new URL(other.url).port;
      for (const name of ['/', '/color-and-shading.js', '/color-and-shading.wasm']) {
        assert.equal((await send(oddPort, request('GET', name))).status, 404, name);
      }
    } finally {
      await other.close();
    }
    assert.equal((await send(port, request('GET', '/'))).body, page);
  });

  test('a file rebuilt while serving is served anew', async () => {
    const file = path.join(site, 'color-and-shading.js');
    fs.writeFileSync(file, 'var Module = 2;\n');
    assert.equal((await send(port, request('GET', '/color-and-shading.js'))).body, 'var Module = 2;\n');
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
        Array.from({length: 100}, () => send(port, request('GET', '/color-and-shading.wasm'))));
      assert.deepEqual(new Set(answers.map((a) => a.status)), new Set([200]));
    } finally {
      slow.forEach((s) => s.destroy());
    }
  });

  test('a port in use is refused, not shared', async () => {
    await assert.rejects(serve(siteFiles(site), Number(port)), {code: 'EADDRINUSE'});
    assert.equal((await send(port, request('GET', '/'))).status, 200);
  });
});
