// Serves the site, its files known by name and nothing else, on 127.0.0.1 only.
//   node web/serve.js DIR [PORT]    the page built in DIR (build-web); PORT 0
//                                   or none: a free one
// Also a module:
//   siteFiles(dir)      the site built in dir: {'index.html': dir/index.html,
//                       'color-and-shading.js': ..., 'color-and-shading.wasm': ...}
//   serve(files, port)  serves those names, each from its file; resolves to
//                       {url, close()}. The web tests and the web benchmark
//                       add their pages (the benchmark's floor.html) to it.
//
// GET and HEAD of a name in the list (and of /, for index.html) answer with
// the file, opened at request time so that a rebuild is seen on reload. Any
// other path is 404, any other method 405, a URL that does not decode 400.
// No file path is ever made from the URL, a file that is a symbolic link or
// not a regular file is not served (404), and each request is answered on its
// own, so one slow client or a malformed request holds up no other.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

// The page and the two files it loads: the whole site.
const kSiteNames = ['index.html', 'color-and-shading.js', 'color-and-shading.wasm'];

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  // The type that lets the browser compile the module while it downloads.
  '.wasm': 'application/wasm',
};

function siteFiles(dir) {
  return Object.fromEntries(kSiteNames.map((name) => [name, path.resolve(dir, name)]));
}

// The name a request target asks for ('' for /), or null if it does not decode.
function requestedName(target) {
  if (!target.startsWith('/')) return null;
  const end = target.search(/[?#]/);
  try {
    return decodeURIComponent(end < 0 ? target.slice(1) : target.slice(1, end));
  } catch (e) {
    return null;  // a lone %, or bytes that are not UTF-8
  }
}

function answer(response, status, headers = {}) {
  const text = `${http.STATUS_CODES[status]}\n`;
  response.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8',
                              'Content-Length': Buffer.byteLength(text), ...headers});
  response.end(text);
}

// The file, if it is a regular file and no link: O_NOFOLLOW refuses a link,
// O_NONBLOCK keeps a FIFO from holding the open.
function sendFile(request, response, name, file) {
  const flags = fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;
  fs.open(file, flags, (error, fd) => {
    if (error) return answer(response, 404);
    const done = (status, body) => {
      fs.close(fd, () => {});
      if (status !== 200) return answer(response, status);
      response.writeHead(200, {
        'Content-Type': types[path.extname(name)] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-store',
        'X-Content-Type-Options': 'nosniff',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    };
    fs.fstat(fd, (error, stats) => {
      if (error || !stats.isFile()) return done(404);
      fs.readFile(fd, (error, body) => (error ? done(404) : done(200, body)));
    });
  });
}

function serve(files, port = 0) {
  // A Map, so that names such as __proto__ or constructor are not found.
  const known = new Map(Object.entries(files));
  const server = http.createServer((request, response) => {
    try {
      if (request.method !== 'GET' && request.method !== 'HEAD') {
        return answer(response, 405, {Allow: 'GET, HEAD'});
      }
      let name = requestedName(request.url);
      if (name === null) return answer(response, 400);
      if (name === '') name = 'index.html';
      if (!known.has(name)) return answer(response, 404);
      sendFile(request, response, name, known.get(name));
    } catch (e) {
      // Nothing above should throw; if it does, the one request fails.
      if (!response.headersSent) answer(response, 500);
      else response.destroy();
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
    }));
  });
}

if (require.main === module) {
  const [dir, port] = process.argv.slice(2);
  if (!dir || !fs.existsSync(path.join(dir, 'index.html'))) {
    console.error('usage: node serve.js DIR [PORT]   (DIR holding index.html)');
    process.exit(2);
  }
  serve(siteFiles(dir), Number(port || 0)).then((site) => {
    console.log(`Serving ${dir} at ${site.url}  (open it in a browser; Ctrl-C stops)`);
    const stop = () => site.close().then(() => process.exit(0));
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
  }, (error) => {
    console.error(`cannot serve on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  });
}

module.exports = {serve, siteFiles};
