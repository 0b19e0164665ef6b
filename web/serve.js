// Serves a folder (the site in build-web/) as it is, on 127.0.0.1 only.
//   node web/serve.js DIR [PORT]    PORT 0 or none: a free one
// Also a module: serve(dir, port) resolves to {url, close(), bytesSent()},
// used by the web tests and the web benchmark.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  // The type that lets the browser compile the module while it downloads.
  '.wasm': 'application/wasm',
};

function serve(dir, port = 0) {
  const root = path.resolve(dir);
  let sent = 0;
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : name);
    fs.readFile(file, (error, body) => {
      if (error || !file.startsWith(root + path.sep)) {
        response.writeHead(404, {'Content-Type': 'text/plain'});
        response.end('not found\n');
        return;
      }
      response.writeHead(200, {
        'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-store',
      });
      sent += body.length;
      response.end(body);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
      bytesSent: () => sent,
    }));
  });
}

if (require.main === module) {
  const [dir, port] = process.argv.slice(2);
  if (!dir || !fs.existsSync(path.join(dir, 'index.html'))) {
    console.error('usage: node serve.js DIR [PORT]   (DIR holding index.html)');
    process.exit(2);
  }
  serve(dir, Number(port || 0)).then((site) => {
    console.log(`Serving ${dir} at ${site.url}  (open it in a browser; Ctrl-C stops)`);
    const stop = () => site.close().then(() => process.exit(0));
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
  }, (error) => {
    console.error(`cannot serve on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  });
}

module.exports = {serve};
