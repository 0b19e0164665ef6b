// Writes the site: the page with the program's script inside it, in place of
// the element that names the script, and the page's brotli and gzip copies
// (PAGE_OUT.br, PAGE_OUT.gz), which web/serve.js (or any host, docs/web.md)
// sends to browsers that accept them.
//   node web/site.js PAGE SCRIPT PAGE_OUT
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [pageFile, scriptFile, out] = process.argv.slice(2);
const page = fs.readFileSync(pageFile, 'utf8');
const script = fs.readFileSync(scriptFile, 'utf8');
const element = `<script src="${path.basename(scriptFile)}"></script>`;
// The script in the page: as the page's parser reaches it, with nothing to
// fetch first, so the program runs and draws before the browser first paints.
if (page.split(element).length !== 2) {
  throw new Error(`${pageFile} must name ${path.basename(scriptFile)} once, as ${element}`);
}
// Within a script element the parser ends the script at the first "</script".
if (/<\/script/i.test(script)) throw new Error(`${scriptFile} holds "</script"; it cannot go in the page`);
const site = Buffer.from(page.replace(element, () => `<script>${script}</script>`));
fs.writeFileSync(out, site);
fs.writeFileSync(`${out}.br`, zlib.brotliCompressSync(site, {
  params: {
    [zlib.constants.BROTLI_PARAM_MODE]: zlib.constants.BROTLI_MODE_TEXT,
    [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
    [zlib.constants.BROTLI_PARAM_SIZE_HINT]: site.length,
  },
}));
// gzip's header names no file and no time, so a build writes the same bytes.
fs.writeFileSync(`${out}.gz`, zlib.gzipSync(site, {level: zlib.constants.Z_BEST_COMPRESSION}));
