// Serves the site, its files known by name and nothing else, on 127.0.0.1 only.
//   node web/serve.js DIR [PORT]    the page built in DIR (build-web); PORT 0
//                                   or none: a free one
// Also a module:
//   siteFiles(dir)      the site built in dir, as its list site-files.txt
//                       names it (one name a line, such as index.html or
//                       exercises/red-last.html): {NAME: dir/NAME}; without
//                       the list, the page alone
//   serve(files, port)  serves those names, each from its file; resolves to
//                       {url, close(), server}, server being the http.Server.
//                       The web tests and the web benchmark add their pages
//                       (the benchmark's floor.html) to the site's files.
//   kQueue              how many requests a connection may have waiting
//
// GET and HEAD of a name in the list (and of /, for index.html) answer with
// the file, opened at request time so that a rebuild is seen on reload, or
// with its brotli or gzip copy (FILE.br, FILE.gz, as the build writes for
// the pages) to a client that accepts one, unless the copy is older than the
// file. What else it answers, and what it holds to against any client, is
// in docs/web.md (The server), each point a test of tests/web/serve_test.js.
// It needs Linux's /proc, to tell where a file it opened is.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');

// The page, with the program inside it: the site where the build lists no
// other files.
const kSiteNames = ['index.html'];
const kSiteList = 'site-files.txt';

// The compressed copies, in the order they are preferred.
const kEncodings = [['br', '.br'], ['gzip', '.gz']];

// What opening a file fails with when the server, or the system, has no file
// descriptor left: the file is not missing, and the same request may be
// served once a connection has closed.
const kOutOfDescriptors = new Set(['EMFILE', 'ENFILE']);

// How long a connection the server has given its last answer on (an error,
// a refused tunnel) stays open after that answer is sent, for the client to
// read it and close: what the client sends meanwhile is read and dropped.
const kLinger = 2000;

// How many requests a connection may have waiting for their answers: a
// browser sends one at a time; a client that sends more and reads none is
// disconnected.
const kQueue = 32;

// The errors of Node's parser that have a status of their own; any other is
// a malformed request (400).
const kParseErrors = {HPE_HEADER_OVERFLOW: 431, HPE_CHUNK_EXTENSIONS_OVERFLOW: 413,
                      ERR_HTTP_REQUEST_TIMEOUT: 408};

// A file's bytes are taken as known from its identity (device, inode, size,
// times) only once they were read this long after its last change: Linux
// dates a change by a coarse clock (a tick, of up to 10 ms; from 6.13 on, on
// most local file systems, a change made after the times were read is dated
// finely), so a file written
// again in place, with as many bytes, within a tick of a read may keep all of
// its identity. Until then each request reads it again.
const kSettledNs = 100n * 1000000n;

// A Host header: a name, an IPv4 address or an IP literal in brackets, and a
// port (RFC 9110, 7.2; RFC 3986, 3.2.2).
const kHost = /^(?:\[[\dA-Fa-f:.]+\]|[\w\-.~!$&'()*+,;=%]*)(?::\d*)?$/;

const types = {
  '.html': 'text/html; charset=utf-8',
  '.png': 'image/png',
  '.patch': 'text/plain; charset=utf-8',  // the exercises' answers, to read or save
};

// A name of the list is a path inside dir, in /-separated parts, none of
// them empty, . or ..; any other line is no name of the site.
function siteFiles(dir) {
  let names = kSiteNames;
  try {
    names = fs.readFileSync(path.join(dir, kSiteList), 'utf8').split('\n').filter((name) =>
      name.split('/').every((part) => part && part !== '.' && part !== '..' && !/[\\\0]/.test(part)));
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }
  return Object.fromEntries(names.map((name) => [name, path.resolve(dir, name)]));
}

// The name a request target asks for ('' for /), or null if it does not decode
// or names another server. A proxy, and a client that takes the server for
// one, sends the whole URL (http://127.0.0.1:PORT/index.html): its path is
// the name if the URL names this server, at 127.0.0.1 or localhost and on
// its port. Each segment of the path is decoded on its own: an encoded slash
// (%2F) is a character of its segment, which no name of the site has.
function requestedName(target, port) {
  const absolute = /^http:\/\/([^/?#]*)(.*)$/i.exec(target);
  if (absolute) {
    const own = /^(?:127\.0\.0\.1|localhost)(?::(\d*))?$/i.exec(absolute[1]);
    if (!own || Number(own[1] || 80) !== port) return null;
    target = absolute[2].startsWith('/') ? absolute[2] : `/${absolute[2]}`;
  }
  if (!target.startsWith('/')) return null;
  const end = target.search(/[?#]/);
  try {
    const parts = (end < 0 ? target : target.slice(0, end)).slice(1).split('/')
      .map(decodeURIComponent);
    return parts.some((part) => part.includes('/')) ? '/' : parts.join('/');
  } catch (e) {
    return null;  // a lone %, or bytes that are not UTF-8
  }
}

// The values of each line of a request's field. Node keeps only the first
// line of some fields (Host, If-Modified-Since) and joins the others.
const fieldLines = (request, name) =>
  request.rawHeaders.filter((field, i, all) => i % 2 === 1 && all[i - 1].toLowerCase() === name);

function answer(response, status, headers = {}) {
  const text = `${http.STATUS_CODES[status]}\n`;
  response.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8',
                              'Content-Length': Buffer.byteLength(text), ...headers});
  response.end(text);
}

// The bytes of `file`, their ETag and the file's modification time, if it is
// a regular file with one name, reached through no symbolic link from
// `root`, else null; out of descriptors, it throws. O_NOFOLLOW refuses a
// link, O_NONBLOCK keeps a FIFO from holding the open. Where the kernel
// found the file it opened (/proc/self/fd) must be the file's own place
// under the real path of root: a folder on the way that is a link leads
// elsewhere. (A file renamed over since it was opened, as a rebuild does, is
// the one that was there.) The site's files are tens of kilobytes on a local
// disk, read at once; waiting on anything else (a FIFO, a device) is what
// the checks rule out. `known` holds what each file held when last read.
function readRegular(file, root, known) {
  const flags = fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;
  let fd;
  try {
    fd = fs.openSync(file, flags);
    const stats = fs.fstatSync(fd, {bigint: true});
    const place = path.join(fs.realpathSync.native(root), path.relative(root, file));
    const found = fs.readlinkSync(`/proc/self/fd/${fd}`);
    if (!stats.isFile() || stats.nlink > 1n || (found !== place && found !== `${place} (deleted)`)) {
      known.delete(file);
      return null;
    }
    const identity = [stats.dev, stats.ino, stats.size, stats.mtimeNs, stats.ctimeNs].join();
    let last = known.get(file);
    if (!last || last.identity !== identity || !last.settled) {
      const body = fs.readFileSync(fd);
      // Of the bytes sent, so that each copy has its own, and a rebuild that
      // writes the same bytes leaves the client's copy current.
      if (!last || !last.body.equals(body)) {
        last = {body, etag: `"${crypto.createHash('sha256').update(body).digest('base64url')}"`};
      }
      const readAt = BigInt(Date.now()) * 1000000n;
      last = {...last, identity, settled: readAt - stats.ctimeNs > kSettledNs};
      known.set(file, last);
    }
    return {body: last.body, etag: last.etag, time: Number(stats.mtimeMs)};
  } catch (e) {
    if (kOutOfDescriptors.has(e.code)) throw e;
    known.delete(file);
    return null;
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// The encodings a request's Accept-Encoding allows (any with q=0 refused).
function acceptedEncodings(request) {
  const accepted = new Set();
  for (const part of String(request.headers['accept-encoding'] || '').split(',')) {
    const [coding, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => /^\s*q=([\d.]+)\s*$/.exec(p)).find(Boolean);
    if (coding && !(q && Number(q[1]) === 0)) accepted.add(coding);
  }
  return accepted;
}

const kDays = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const kWeekdays = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const kMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const kDate = {
  fixdate: new RegExp(`^(${kDays.join('|')}), (\\d\\d) (${kMonths.join('|')}) (\\d{4}) ` +
                      '(\\d\\d:\\d\\d:\\d\\d) GMT$'),
  rfc850: new RegExp(`^(${kWeekdays.join('|')}), (\\d\\d)-(${kMonths.join('|')})-(\\d\\d) ` +
                     '(\\d\\d:\\d\\d:\\d\\d) GMT$'),
  asctime: new RegExp(`^(${kDays.join('|')}) (${kMonths.join('|')}) ([ \\d]\\d) ` +
                      '(\\d\\d:\\d\\d:\\d\\d) (\\d{4})$'),
};

// An HTTP-date in any of its three forms (RFC 9110, 5.6.7), in milliseconds;
// NaN for anything else: a list of dates, a day the calendar does not have
// (31 Feb, 24:00:00), a weekday that is not the date's. A two-digit year is
// the nearest that is at most 50 years ahead.
function httpDate(text) {
  let weekday, day, month, year, clock;
  let m;
  if ((m = kDate.fixdate.exec(text))) {
    [, weekday, day, month, year, clock] = m;
  } else if ((m = kDate.rfc850.exec(text))) {
    [, weekday, day, month, year, clock] = m;
    weekday = weekday.slice(0, 3);
    const now = new Date().getUTCFullYear();
    year = Math.floor(now / 100) * 100 + Number(year);
    year = String(year > now + 50 ? year - 100 : year <= now - 50 ? year + 100 : year);
  } else if ((m = kDate.asctime.exec(text))) {
    [, weekday, month, day, clock, year] = m;
    day = day.replace(' ', '0');
  } else {
    return NaN;
  }
  const number = String(kMonths.indexOf(month) + 1).padStart(2, '0');
  const time = Date.parse(`${year}-${number}-${day}T${clock}Z`);
  return new Date(time).toUTCString() === `${weekday}, ${day} ${month} ${year} ${clock} GMT` ?
    time : NaN;
}

// The date of a request's field, if it has one line holding one HTTP-date,
// else NaN (RFC 9110, 13.1.3 and 13.1.4: such a field is ignored).
function dateField(request, name) {
  const lines = fieldLines(request, name);
  return lines.length === 1 ? httpDate(lines[0]) : NaN;
}

// The entity tags of a list, with W/ for a weak one.
const entityTags = (list) => list.match(/(?:W\/)?"[^"]*"/g) || [];

// The status the request's preconditions give a file of this ETag and time
// (RFC 9110, 13.2.2), of whole seconds as a date holds them: 412 when
// If-Match names none of the file's tags, by strong comparison (or, without
// If-Match, the file changed after If-Unmodified-Since); then 304 when
// If-None-Match names one, weak or strong (or, without If-None-Match, the
// file has not changed since If-Modified-Since); else 200. A file dated in
// the future keeps its date here (its Last-Modified is made the present):
// a client's copy of it is never taken as current by date.
function conditionalStatus(request, etag, time) {
  const seconds = Math.floor(time / 1000) * 1000;
  const match = request.headers['if-match'];
  if (match !== undefined) {
    if (match.trim() !== '*' && !entityTags(match).includes(etag)) return 412;
  } else if (dateField(request, 'if-unmodified-since') < seconds) {
    return 412;
  }
  const none = request.headers['if-none-match'];
  if (none !== undefined) {
    return none.trim() === '*' || entityTags(none).some((tag) => tag.replace(/^W\//, '') === etag) ?
      304 : 200;
  }
  return dateField(request, 'if-modified-since') >= seconds ? 304 : 200;
}

function sendFile(request, response, name, {file, root}, known) {
  const plain = readRegular(file, root, known);
  if (!plain) return answer(response, 404);
  const now = Date.now();
  const headers = {
    'Content-Type': types[path.extname(name)] || 'application/octet-stream',
    // The page is checked anew on each load, so a rebuild is seen on reload
    // (and an unchanged page not sent again), but it may be kept for the
    // browser's back and forward buttons.
    'Cache-Control': 'no-cache',
    'Vary': 'Accept-Encoding',
    'X-Content-Type-Options': 'nosniff',
    // Ours rather than Node's, which it takes from a clock of its own that
    // may lag a second behind Last-Modified.
    'Date': new Date(now).toUTCString(),
  };
  let sent = plain;
  const accepted = acceptedEncodings(request);
  for (const [encoding, suffix] of kEncodings) {
    if (!accepted.has(encoding)) continue;
    const copy = readRegular(file + suffix, root, known);
    if (copy && copy.time >= plain.time) {
      sent = copy;
      headers['Content-Encoding'] = encoding;
      break;
    }
  }
  const status = conditionalStatus(request, sent.etag, sent.time);
  if (status === 412) return answer(response, 412);
  if (status === 304) {
    response.writeHead(304, {'ETag': sent.etag, 'Cache-Control': headers['Cache-Control'],
                             'Vary': headers.Vary, 'Date': headers.Date});
    return response.end();
  }
  headers.ETag = sent.etag;
  // Never later than Date (RFC 9110, 8.8.2.1): a file dated in the future
  // was last modified, as far as a client can tell, now.
  headers['Last-Modified'] = new Date(Math.min(sent.time, now)).toUTCString();
  headers['Content-Length'] = sent.body.length;
  response.writeHead(200, headers);
  response.end(request.method === 'HEAD' ? undefined : sent.body);
}

// Whether a request that Node could not parse began with a method it does
// not know, a token and a space ("FOO /", "get /"), rather than with no
// request line at all. The parser stops at the method's first byte it does
// not expect, on the request's first line.
function unknownMethod(error) {
  const bytes = error.rawPacket;
  if (!Buffer.isBuffer(bytes) || !(error.bytesParsed >= 0)) return false;
  const start = error.bytesParsed > 0 ? bytes.lastIndexOf(0x0a, error.bytesParsed - 1) + 1 : 0;
  return /^[!#$%&'*+\-.^_`|~\w]+ /.test(bytes.toString('latin1', start, start + 64));
}

function serve(files, port = 0) {
  if (!fs.existsSync('/proc/self/fd')) {
    return Promise.reject(new Error('web/serve.js needs Linux\'s /proc, which is not mounted'));
  }
  // A Map, so that names such as __proto__ or constructor are not found.
  // Each file with the folder that its name is a path in: the site's, or,
  // for a page given by another path, its own.
  const site = new Map(Object.entries(files).map(([name, file]) => {
    const tail = path.join(...name.split('/'));
    const root = file.endsWith(path.sep + tail) ? file.slice(0, -tail.length) : path.dirname(file);
    return [name, {file, root}];
  }));
  // What each file held when last read, so that a file is read and hashed
  // once for each change, however many requests ask for it: the answers
  // queued on a connection share its bytes. It holds the site, no more.
  const known = new Map();
  const route = (request, response) => {
    const hosts = fieldLines(request, 'host');
    if (hosts.length > 1 || !hosts.every((host) => kHost.test(host))) return answer(response, 400);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      return answer(response, 405, {Allow: 'GET, HEAD'});
    }
    let name = requestedName(request.url, server.address().port);
    if (name === null) return answer(response, 400);
    if (name === '') name = 'index.html';
    if (!site.has(name)) return answer(response, 404);
    sendFile(request, response, name, site.get(name), known);
  };

  // Each connection's requests still waiting for their answer to be sent,
  // and the last two: the last word on a connection (an error, a refused
  // CONNECT) comes after the answers to the requests read whole before it,
  // and only the last may not be whole, the one an error ends.
  const connections = new WeakMap();
  // The connections the server has given its last word on, to be closed with
  // it.
  const ending = new Set();
  const answeredSoFar = (socket) => {
    const {before, last} = connections.get(socket) || {};
    const whole = last && last.request.complete ? last : before;
    return new Promise((done) => {
      if (!whole || socket.destroyed) return done();
      whole.sent.then(done);
      socket.once('close', done);
    });
  };
  // The last answer on a connection, once the answers before it are sent;
  // then the server ends its side, drops what the client still sends, and
  // closes the connection when the client closes its side (net closes a
  // connection ended both ways), or kLinger after the answer at the latest.
  const lastWord = async (socket, status, headers = '') => {
    if (ending.has(socket)) return;
    ending.add(socket);
    socket.on('error', () => {});
    socket.once('close', () => ending.delete(socket));
    await answeredSoFar(socket);
    if (socket.destroyed) return;
    const text = `${http.STATUS_CODES[status]}\n`;
    socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nDate: ${new Date().toUTCString()}` +
               `\r\n${headers}Content-Type: text/plain; charset=utf-8\r\n` +
               `Content-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`, () => {
      const timer = setTimeout(() => socket.destroy(), kLinger);
      socket.once('close', () => clearTimeout(timer));
    });
  };

  // Each request is answered once it has been read whole (a malformed body
  // gets its error instead), at once. Node parses all the requests of one
  // read of a connection together, and queues their answers in order: a
  // client with more than kQueue requests waiting for their answers to be
  // sent (it sends and does not read) is disconnected, which ends its cost
  // with that read's.
  const server = http.createServer((request, response) => {
    const socket = request.socket;
    let connection = connections.get(socket);
    if (!connection) connections.set(socket, connection = {waiting: 0});
    if (++connection.waiting > kQueue) return socket.destroy();
    const sent = new Promise((done) => response.once('close', () => {
      connection.waiting--;
      done();
    }));
    Object.assign(connection, {before: connection.last, last: {request, sent}});
    request.on('end', () => {
      try {
        route(request, response);
      } catch (e) {
        // Out of descriptors the request fails for now, and the one who runs
        // the server is told; nothing else in route should throw, and if it
        // does, the one request fails.
        if (response.headersSent) return response.destroy();
        if (!kOutOfDescriptors.has(e.code)) return answer(response, 500);
        console.error(`web/serve.js: ${e.message}`);
        answer(response, 503, {'Retry-After': '1'});
      }
    });
    request.resume();
  });
  // A client that closes its side of the connection after its requests
  // gets all their answers, the connection closed after the last (by
  // default Node ends it at once, and the answers not yet begun are lost).
  server.httpAllowHalfOpen = true;
  // A request Node cannot parse, or one too slow to come, ends the
  // connection, after the answers to the requests before it; any other error
  // of a connection (the client reset it) ends it at once.
  server.on('clientError', (error, socket) => {
    if (error.code === 'HPE_INVALID_METHOD' && unknownMethod(error)) return lastWord(socket, 501);
    const status = kParseErrors[error.code] || (/^HPE_/.test(error.code) ? 400 : 0);
    if (!status) return socket.destroy();
    lastWord(socket, status);
  });
  // CONNECT asks for a tunnel, which Node hands over here as a bare socket
  // (and, with no listener, drops with no answer): it is refused like any
  // other method the site has no use for. The socket is read, and what comes
  // dropped, so that the client's close is seen.
  server.on('connect', (request, socket) => {
    socket.resume();
    lastWord(socket, 405, 'Allow: GET, HEAD\r\n');
  });
  return new Promise((resolve, reject) => {
    // Before it listens, an error (the port taken) is the caller's to handle;
    // after, one on the listening socket is reported and the server goes on.
    // (A connection that cannot be accepted for want of a file descriptor
    // raises none: libuv, which keeps one spare for that, accepts it and
    // closes it at once, and the client sees its connection closed.)
    let listening = false;
    server.on('error', (error) => {
      if (!listening) return reject(error);
      console.error(`web/serve.js: ${error.message}`);
    });
    server.listen(port, '127.0.0.1', () => {
      listening = true;
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          ending.forEach((socket) => socket.destroy());
          server.close(done);
        }),
        server,
      });
    });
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

module.exports = {kQueue, serve, siteFiles};
