// Writes one page of the site: web/index.html filled in with the lesson (or,
// for an exercise's page, the exercise: its text from the lesson, its change
// and its neighbours), the source the page's program was built from, and
// that program's script inside it, in place of the element that names the
// script; and the page's brotli and gzip copies (OUT.br, OUT.gz), which
// web/serve.js (or any host, docs/web.md) sends to browsers that accept them.
//   node web/site.js --template=web/index.html --lesson=docs/lesson.md
//        --cmark=CMARK_GFM --source=SOURCE --script=SCRIPT --out=OUT
//        [--exercises=NAME,NAME...]  the exercises the site has a page for
//        [--patch=FILE]              an exercise's page: SOURCE is src/main.cpp
//                                    with FILE applied, and OUT its page
//        [--committed=FILE]          the main page: src/main.cpp as committed,
//                                    which the page says SOURCE differs from
//        [--sources=URL]             where the project's files are, by their
//                                    paths (https://github.com/OWNER/REPO/blob/main/):
//                                    links to the README, the exercises' folder
//                                    and the repository's other files lead
//                                    there, rather than to the site's copies
//        [--site=DIR --budget-script=BYTES --budget-page=BYTES]
//                                    the main page: the lesson's figures and
//                                    the exercises' patches copied into DIR,
//                                    the site's copies of the README
//                                    (README.html) and of the exercises'
//                                    folder (exercises/index.html) written,
//                                    DIR/site-files.txt (the site's files, one
//                                    a line) and DIR/budget.json (the page's
//                                    gzipped sizes and their budgets)
// It minifies the page's own scripts with terser, which NODE_PATH must hold
// (Debian's: NODE_PATH=/usr/share/nodejs).
'use strict';
const {execFileSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

function fail(message) {
  console.error(`web/site.js: ${message}`);
  process.exit(1);
}

const options = {};
for (const arg of process.argv.slice(2)) {
  const option = /^--([a-z-]+)=(.*)$/s.exec(arg);
  if (!option) fail(`${arg}: options are --NAME=VALUE`);
  options[option[1]] = option[2];
}
for (const required of ['template', 'lesson', 'cmark', 'source', 'script', 'out']) {
  if (!options[required]) fail(`--${required} is missing`);
}
const exercises = (options.exercises || '').split(',').filter(Boolean);
const exercise = options.patch ? path.basename(options.patch, '.patch') : null;
const docs = path.dirname(path.resolve(options.lesson));
const project = path.dirname(docs);
const read = (file) => fs.readFileSync(file, 'utf8');
// The page this run writes, as the site names it.
const here = exercise ? `exercises/${exercise}.html` : 'index.html';

// The program's script was built from the source as it is now: a source
// changed during the build (after it was compiled, before this step) would
// put other code in the listing than the page runs.
if (fs.statSync(options.source).mtimeMs > fs.statSync(options.script).mtimeMs) {
  fail(`${options.source} changed after its program was built; build again`);
}

// ------------------------------------------------------------- The lesson --

// Text as HTML has it, and back.
const escaped = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const unescaped = (html) => html.replace(/<[^>]*>/g, '').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
  .replace(/&quot;/g, '"').replace(/&amp;/g, '&');

// A Markdown file of the project as HTML, by cmark-gfm with its tables.
function rendered(file) {
  try {
    return execFileSync(options.cmark, ['--extension', 'table', file], {encoding: 'utf8'});
  } catch (e) {
    return fail(`${options.cmark} could not render ${file}: ${e.message}`);
  }
}
const lesson = rendered(options.lesson);
const template = read(options.template);

// Every heading of a rendered file gets the id that GitHub gives it, so its
// links to its own sections (#the-quoted-pixels) work on the site as in the
// repository; one already `taken` (by the page's own elements) gets a number.
// Returns {ids: GitHub's id -> the page's, list: the page's, heading by heading}.
function headings(html, taken) {
  const ids = new Map();
  const list = [];
  for (const [, text] of html.matchAll(/<h[1-6]>([\s\S]*?)<\/h[1-6]>/g)) {
    const slug = unescaped(text).trim().toLowerCase()
      .replace(/[^\p{L}\p{M}\p{N}\p{Pc} -]/gu, '').replace(/ /g, '-');
    let id = slug;
    for (let n = 1; taken.has(id); ++n) id = `${slug}-${n}`;
    taken.add(id);
    list.push(id);
    if (!ids.has(slug)) ids.set(slug, id);
  }
  return {ids, list};
}
const lessonHeadings = headings(lesson, new Set(['lesson', 'exercise', 'title', 'change', 'diff',
  ...[...template.matchAll(/\bid="([^"]+)"/g)].map((m) => m[1])]));
// The README, where the project has one, is a page of the site too.
const readmeFile = path.join(project, 'README.md');
const readme = fs.existsSync(readmeFile) ? rendered(readmeFile) : null;

// The files of the project the site has pages for: where a link to one, or
// to one of its sections, leads on the site.
const pagesOf = {'docs/lesson.md': {page: 'index.html', top: 'lesson', headings: lessonHeadings}};
if (readme) pagesOf['README.md'] = {page: 'README.html', top: '', headings: headings(readme, new Set())};

// The site's path `to` as a link from the page `from` (both as the site
// names them), and a section of it: on the same page, the section alone.
function linkTo(from, to, id) {
  if (to === from && id) return `#${id}`;
  const link = path.posix.relative(path.posix.dirname(from), to);
  return id ? `${link}#${id}` : link;
}

// Where a relative link of a project's file (`file`, its path in the
// project) leads, from the site's page `from`: to a section or page of the
// site's (the lesson's, the README's), to an exercise's patch, which the
// site holds as a file to download, to the program's listing, or, for the
// README, the exercises' folder and the rest of the repository, to the
// sources' address where the site is told one; the README and the folder
// to the site's copies where it is not. Returns {href, download}, or null
// for a file the site neither has nor knows the address of: the link is its
// words alone.
function siteLink(url, file, from) {
  const [name, fragment] = url.split('#');
  const target = name ? path.relative(project, path.resolve(project, path.dirname(file), name)) : file;
  const sources = options.sources;
  const patch = /^docs\/exercises\/([^/]+)\.patch$/.exec(target);
  if (patch && exercises.includes(patch[1])) {
    return {href: linkTo(from, `exercises/${patch[1]}.patch`), download: true};
  }
  if (sources && (target === 'README.md' || !pagesOf[target])) {
    return {href: new URL(target.split(path.sep).join('/') + (name.endsWith('/') ? '/' : '') +
                          (fragment === undefined ? '' : `#${fragment}`), sources).href};
  }
  const doc = pagesOf[target];
  if (doc) {
    const id = fragment === undefined ? doc.top : doc.headings.ids.get(fragment);
    if (id === undefined) fail(`${file} links to ${url}, whose #${fragment} is no heading of it`);
    return {href: linkTo(from, doc.page, id)};
  }
  if (target === 'docs/exercises') return {href: linkTo(from, 'exercises/index.html')};
  if (target === 'src/main.cpp') return {href: linkTo(from, 'index.html', 'source-title')};
  return null;
}

// A rendered file of the project (`file`, its path in the project) made the
// site's, for the page `from`: its headings `shift` levels down (the
// lesson's under the page's own heading), each with its id; each link where
// siteLink takes it; each image a file of the site, loaded when it comes
// near the view, its size given so that nothing moves when it arrives.
const figures = new Map();  // the site's name -> the file
function pageHtml(html, file, from, shift = 0) {
  const dir = path.dirname(path.resolve(project, file));
  const ids = pagesOf[file] ? pagesOf[file].headings.list : [];
  let n = 0;
  html = html.replace(/<(\/?)h([1-6])>/g, (m, end, level) => {
    const tag = `h${Math.min(Number(level) + shift, 6)}`;
    return end ? `</${tag}>` : `<${tag} id="${ids[n++]}">`;
  });
  html = html.replace(/<a href="([^"]*)"(?: title="[^"]*")?>([\s\S]*?)<\/a>/g, (m, href, words) => {
    const url = unescaped(href);
    if (/^[a-z][a-z0-9+.-]*:/i.test(url)) return m;  // elsewhere on the web
    const link = siteLink(url, file, from);
    if (!link) return words;
    return `<a href="${escaped(link.href)}"${link.download ? ' download type="text/plain"' : ''}>` +
      `${words}</a>`;
  });
  return html.replace(/<img src="([^"]*)" alt="([^"]*)"(?: title="([^"]*)")? \/>/g,
                      (m, src, alt, title) => {
    const image = path.resolve(dir, unescaped(src));
    const name = path.relative(docs, image).split(path.sep).join('/');
    if (/^[a-z][a-z0-9+.-]*:/i.test(unescaped(src)) || name.startsWith('../')) {
      fail(`${file} shows ${src}: a figure of the site is a file under docs/`);
    }
    let png;
    try {
      png = fs.readFileSync(image);
    } catch (e) {
      fail(`${file} shows ${src}, which cannot be read: ${e.message}`);
    }
    // A PNG: its signature, then the IHDR chunk with the width and height.
    if (png.length < 24 || png.toString('latin1', 1, 4) !== 'PNG' ||
        png.toString('latin1', 12, 16) !== 'IHDR') {
      fail(`${file} shows ${src}, which is no PNG file`);
    }
    figures.set(name, image);
    return `<img src="${escaped(linkTo(from, name))}" alt="${alt}"${title ? ` title="${title}"` : ''} ` +
      `width="${png.readUInt32BE(16)}" height="${png.readUInt32BE(20)}" loading="lazy">`;
  });
}

// The lesson's sections as rendered ([heading HTML, blocks HTML], the text
// before the first heading left out), and a section's blocks, the top-level
// elements cmark-gfm writes each on lines of its own.
const sections = lesson.split(/(?=<h[1-6]>)/).filter((s) => /^<h[1-6]>/.test(s))
  .map((s) => /^(<h[1-6]>[\s\S]*?<\/h[1-6]>\n)([\s\S]*)$/.exec(s).slice(1));
function blocks(html) {
  const found = [...html.matchAll(/<(p|pre|ol|ul|table|blockquote)\b[^>]*>[\s\S]*?<\/\1>\n/g)]
    .map((m) => m[0]);
  if (found.join('') !== html) fail(`${options.lesson}: a section holds what the page cannot take apart`);
  return found;
}

// The exercises, in the lesson's order: for each patch that a paragraph of
// a section links to, {name, section (its index), step, steps (of the
// answers its section links to), title}. A section with more than one
// answer is an exercise of steps, each answer a step, and each step's page
// is titled by its number.
const answers = [];
sections.forEach(([heading, body], section) => {
  const names = [];
  for (const p of body.matchAll(/<p>[\s\S]*?<\/p>/g)) {
    for (const [, name] of p[0].matchAll(/href="exercises\/([a-z0-9-]+)\.patch"/g)) {
      if (exercises.includes(name) && !names.includes(name)) names.push(name);
    }
  }
  names.forEach((name, i) => {
    const words = unescaped(heading).trim();
    answers.push({name, section, step: i + 1, steps: names.length,
                  title: names.length > 1 ? `${words}: step ${i + 1} of ${names.length}` : words});
  });
});
for (const name of exercises) {
  if (!answers.some((a) => a.name === name)) {
    fail(`${options.lesson} has no section with a paragraph that links to exercises/${name}.patch`);
  }
}

// Where the commands of the lesson (./test.sh, git apply) run, which a
// visitor of the site may not know: the sources' address, or, where the
// site is told none, what it holds of them.
function sourcesNote(from, what) {
  return `<p class="run">${what} run in a copy of the project's sources` + (options.sources ?
    `: <a href="${escaped(options.sources)}">${escaped(options.sources)}</a>.</p>` :
    (readme ? ` (their <a href="${linkTo(from, 'README.html')}">README</a> says how to build them)` : '') +
    '.</p>');
}

// The probe's button for a pixel of the lesson, disabled until the program
// runs (and where no script does): data-probe="X Y SHADING", in words
// "Probe pixel (X, Y) in SHADING shading", or `words`.
function probeButton(x, y, shading, words) {
  return `<button data-probe="${x} ${y} ${shading}" disabled>` +
    `${words || `Probe pixel (${x}, ${y}) in ${shading} shading`}</button>`;
}

// The main page's lesson, made a lesson to try: each worked pixel of a
// section named for a shading model probed by a button after its
// paragraph; each row of the table of quoted pixels by its pixel, in the
// row's shading, on this page for the program as committed and on the
// exercise's page for an answer; each paragraph that links to an answer
// followed by a link to the answer's page; where the sources are, after the
// heading of the section that first links to the exercises' folder; and
// each table in a box that scrolls where the page is too narrow for it.
function lessonToTry(html) {
  const folder = sections.findIndex(([, body]) => /href="exercises\/"/.test(body));
  const parts = html.split(/(?=<h[2-6] id=")/);
  return parts.map((part) => {
    const heading = /^<h[2-6] id="([^"]+)">([\s\S]*?)<\/h[2-6]>\n/.exec(part);
    if (!heading) return part;
    const shading = (/^(Flat|Smooth) shading\b/.exec(unescaped(heading[2])) || [])[1];
    if (folder >= 0 && heading[1] === lessonHeadings.list[folder]) {
      part = part.replace(heading[0], heading[0] + sourcesNote(here, 'The commands below') + '\n');
    }
    part = part.replace(/<p>([\s\S]*?)<\/p>\n/g, (p, words) => {
      let after = '';
      if (shading) {
        const pixels = [...new Set([...unescaped(words).matchAll(/\b[Pp]ixel \((\d+), (\d+)\)/g)]
          .map((m) => `${m[1]} ${m[2]}`))];
        after += pixels.map((xy) => `<p>${probeButton(...xy.split(' '), shading.toLowerCase())}</p>\n`)
          .join('');
      }
      const linked = [...new Set([...words.matchAll(/href="exercises\/([a-z0-9-]+)\.patch"/g)]
        .map((m) => m[1]))].map((name) => answers.find((a) => a.name === name)).filter(Boolean);
      if (linked.length) {
        after += '<p class="run">Run beside its change: ' +
          linked.map((a) => `<a href="exercises/${a.name}.html">${escaped(a.title)}</a>`).join(', ') +
          '.</p>\n';
      }
      return p + after;
    });
    return part.replace(/<table>[\s\S]*?<\/table>\n/g, (table) => {
      const tried = quotedToTry(table);
      return `${tried === table ? '' : kQuotedNote}<div class="table">${tried}</div>\n`;
    });
  }).join('');
}

// The table of quoted pixels (the one whose columns include Program, Shading
// and Pixel) with each pixel a button or link that probes it, which a line
// before the table says; any other table as it is.
const kQuotedNote = '<p class="run">Each pixel of the table below probes the pixel in its row\'s ' +
  'shading: here, for the program as committed, and on its page, for an answer.</p>\n';
function quotedToTry(table) {
  const header = [...(/<thead>[\s\S]*?<\/thead>/.exec(table) || [''])[0].matchAll(/<th[^>]*>([\s\S]*?)<\/th>/g)]
    .map((m) => unescaped(m[1]).trim());
  const [program, shading, pixel] = ['Program', 'Shading', 'Pixel'].map((c) => header.indexOf(c));
  if ([program, shading, pixel].includes(-1)) return table;
  return table.replace(/<tr>\n(<td[\s\S]*?)<\/tr>/g, (row, inner) => {
    const cells = [...inner.matchAll(/<td([^>]*)>([\s\S]*?)<\/td>/g)];
    const at = /^\((\d+), (\d+)\)$/.exec(unescaped(cells[pixel][2]).trim());
    if (!at) return row;
    const model = unescaped(cells[shading][2]).trim();
    const answer = (/href="exercises\/([a-z0-9-]+)\.patch"/.exec(cells[program][2]) || [])[1];
    const words = escaped(`(${at[1]}, ${at[2]})`);
    cells[pixel][2] = answer ?
      `<a href="exercises/${answer}.html?probe=${at[1]},${at[2]},${model}">${words}</a>` :
      probeButton(at[1], at[2], model, words);
    return `<tr>\n${cells.map((c) => `<td${c[1]}>${c[2]}</td>`).join('\n')}\n</tr>`;
  });
}

// An exercise's part of the page: its title, and above the picture its
// whole text from the lesson (the task, the code to type, what you see; the
// lesson's figure of the answer is the picture itself here); for a step,
// the text up to the paragraph that links to its answer. Then its change as
// a diff, removed and added lines both shown, each with a line of context;
// the answer as a patch to download; the pixels the lesson quotes of it;
// where the sources are; and the exercises before and after it.
function exercisePart(answer) {
  const [heading, body] = sections[answer.section];
  let text = blocks(body).filter((b) => !/^<p><img [^>]*\/><\/p>\n$/.test(b));
  if (answer.step < answer.steps) {
    const last = text.findIndex((b) => b.includes(`href="exercises/${answer.name}.patch"`));
    text = text.slice(0, last + 1);
  }
  const i = answers.indexOf(answer);
  const around = [['Previous', answers[i - 1], 'prev'], ['Next', answers[i + 1], 'next']]
    .filter(([, a]) => a)
    .map(([words, a, rel]) => `<a href="${a.name}.html" rel="${rel}">${words}: ${escaped(a.title)}</a>`);
  const quoted = quotedRows().filter((q) => q.answer === answer.name)
    .map((q) => probeButton(q.x, q.y, q.shading, `(${q.x}, ${q.y}) in ${q.shading} shading`));
  const id = lessonHeadings.list[answer.section];
  return `<section id="exercise" aria-labelledby="title">\n<h1 id="title">${escaped(answer.title)}</h1>\n` +
    pageHtml(text.join(''), 'docs/lesson.md', here) +
    `<h2 id="change">The answer's change to src/main.cpp</h2>\n` +
    `<div id="diff" tabindex="0" role="region" aria-labelledby="change">${diffHtml(read(options.patch))}` +
    '</div>\n' +
    `<p>The answer as a patch, to apply in the sources: <a href="${answer.name}.patch" download ` +
    `type="text/plain">${answer.name}.patch</a>.</p>\n` +
    (quoted.length ? `<p>The lesson's pixels of this answer: ${quoted.join(' ')}</p>\n` : '') +
    sourcesNote(here, 'The commands above') + '\n' +
    `<nav aria-label="Exercises"><p>${around.join(' · ')}</p><p>From <a href="../index.html#${id}">` +
    `the lesson on flat and smooth shading</a>, and <a href="../index.html">the program as it is</a>.` +
    `</p></nav>\n</section>`;
}

// The rows of the table of quoted pixels, as {answer (or '' for the
// program as committed), shading, x, y}.
function quotedRows() {
  const rows = [];
  for (const [, table] of lesson.matchAll(/(<table>[\s\S]*?<\/table>)/g)) {
    quotedToTry(table).replace(/data-probe="(\d+) (\d+) (\w+)"/g, (m, x, y, shading) => {
      rows.push({answer: '', x, y, shading});
    }).replace(/exercises\/([a-z0-9-]+)\.html\?probe=(\d+),(\d+),(\w+)"/g, (m, answer, x, y, shading) => {
      rows.push({answer, x, y, shading});
    });
  }
  return rows;
}

// A patch as HTML, a <pre> for its header and for each hunk, each hunk cut
// to the changes with a line of context around them, each removed line
// <del> and each added line <ins>. A hunk that changes comments alone is
// folded (<details>, its summary saying which lines and how many), so that
// the changes to the code come first to the eye.
function diffHtml(patch) {
  const lines = patch.replace(/\n$/, '').split('\n');
  let i = 0;
  const header = [];
  while (i < lines.length && !lines[i].startsWith('@@')) header.push(escaped(lines[i++]));
  const out = [`<pre>${header.join('\n')}</pre>`];
  while (i < lines.length) {
    const hunk = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/.exec(lines[i++]);
    if (!hunk) fail(`${options.patch}: no hunk where one is due`);
    let old = Number(hunk[1]);
    let now = Number(hunk[2]);
    const body = [];
    for (; i < lines.length && !lines[i].startsWith('@@'); ++i) {
      const c = lines[i][0] || ' ';
      body.push({text: lines[i], old, now, changed: c === '-' || c === '+'});
      if (c !== '+' && c !== '\\') ++old;
      if (c !== '-' && c !== '\\') ++now;
    }
    const kept = body.filter((l, k) => body.slice(Math.max(0, k - 1), k + 2).some((m) => m.changed));
    for (let k = 0; k < kept.length;) {
      let end = k + 1;
      while (end < kept.length && body.indexOf(kept[end]) === body.indexOf(kept[end - 1]) + 1) ++end;
      const part = kept.slice(k, end);
      const count = (side) => part.filter((l) => l.text[0] !== side && l.text[0] !== '\\').length;
      const changed = part.filter((l) => l.changed);
      const shown = `<pre>@@ -${part[0].old},${count('+')} +${part[0].now},${count('-')} @@\n` +
        part.map((l) => {
          const tag = {'-': 'del', '+': 'ins'}[l.text[0]];
          return tag ? `<${tag}>${escaped(l.text)}</${tag}>` : escaped(l.text);
        }).join('\n') + '</pre>';
      if (changed.every((l) => /^.\s*(\/\/.*)?$/.test(l.text))) {
        const news = part.filter((l) => l.text[0] !== '-').map((l) => l.now);
        const many = (n, what) => `${n} ${what}${n === 1 ? '' : 's'}`;
        out.push(`<details><summary>Comments, lines ${news[0]} to ${news[news.length - 1]}: ` +
          `${many(changed.filter((l) => l.text[0] === '-').length, 'line')} removed, ` +
          `${many(changed.filter((l) => l.text[0] === '+').length, 'line')} added</summary>${shown}</details>`);
      } else {
        out.push(shown);
      }
      k = end;
    }
  }
  return out.join('\n');
}

// ----------------------------------------------------------- The listing --

const source = read(options.source);
let listing = escaped(source);
const page = {};
if (exercise) {
  // The lines the patch adds, by their numbers in the patched source (from
  // each hunk's "+start,count"), each marked.
  const added = new Set();
  let line = 0;
  for (const text of read(options.patch).split('\n')) {
    const hunk = /^@@ -\d+(?:,\d+)? \+(\d+)(?:,\d+)? @@/.exec(text);
    if (hunk) {
      line = Number(hunk[1]);
    } else if (line && text.startsWith('+')) {
      added.add(line++);
    } else if (line && !text.startsWith('-') && !text.startsWith('\\')) {
      ++line;
    }
  }
  const lines = listing.split('\n');
  if (![...added].every((n) => n <= lines.length)) {
    fail(`${options.patch} adds lines past the end of ${options.source}`);
  }
  listing = lines.map((text, i) => (added.has(i + 1) ? `<mark>${text}</mark>` : text)).join('\n');

  const answer = answers.find((a) => a.name === exercise);
  page.TITLE = `${escaped(answer.title)} · 08 - Color and Shading`;
  page.HEADING = exercisePart(answer);
  // The exercise's code to type wraps as the lesson's does; its change, a
  // diff, scrolls, and marks each removed and added line.
  page.EXERCISE_STYLE = '#exercise > pre { white-space: pre-wrap; overflow-wrap: anywhere; ' +
    'max-height: none; }\n#diff { overflow-x: auto; background: #f4f4f4; padding: 8px; }\n' +
    '#diff pre { overflow: visible; max-height: none; margin: 0; padding: 0; }\n' +
    '#diff summary { padding: 3px 0; }\n#change { font-size: 1.1em; margin: 16px 0 8px; }\n' +
    'del, ins { text-decoration: none; }\ndel { background: #fde2e2; }\nins { background: #dcf5dc; }';
  page.INTRO = '';
  page.LESSON = '';
  page.SOURCE_TITLE = `The program: src/main.cpp with ${escaped(exercise)}.patch`;
  page.SOURCE_NOTE = 'Its marked lines are the ones the patch adds.';
} else {
  // The calls that set the shading model, marked.
  listing = listing.replace(/(glShadeModel\([^)]*\);)/g, '<mark>$1</mark>');
  page.TITLE = '08 - Color and Shading';
  page.HEADING = '<h1>Color and Shading</h1>';
  page.EXERCISE_STYLE = '';
  page.INTRO = '';
  // A learner's edit of the program, which the page runs and lists, in one
  // line; the lesson's words are of the committed program.
  if (options.committed && read(options.committed) !== source) {
    page.INTRO = '<p id="edited" role="note"><strong>src/main.cpp differs from the committed ' +
      'program:</strong> the page runs and lists it as edited, and the lesson tells of the ' +
      'committed one (<code>git checkout src/main.cpp</code> restores it).</p>';
  }
  page.LESSON = `<article id="lesson" aria-labelledby="${lessonHeadings.list[0]}">\n` +
    `${lessonToTry(pageHtml(lesson, 'docs/lesson.md', here, 1))}</article>`;
  page.SOURCE_TITLE = 'The program: src/main.cpp';
  page.SOURCE_NOTE = 'Its marked lines set the shading model.';
}
page.PROGRAM_SOURCE = listing;
// The canvas's grey until the program's first frame: the colour the program
// clears to (its glClearColor with numbers, else OpenGL's initial black), so
// that the picture does not flash as it appears.
page.CLEAR_COLOUR = (() => {
  const number = String.raw`\s*(\d*\.?\d+)[fF]?\s*`;
  const call = source.match(new RegExp(`glClearColor\\(${number},${number},${number},`));
  const level = (f) => Math.min(255, Math.max(0, Math.floor(255 * Number(f) + 0.5)));
  return '#' + (call ? call.slice(1, 4) : [0, 0, 0])
    .map((f) => level(f).toString(16).padStart(2, '0')).join('');
})();

// -------------------------------------------------------------- The page --

// web/index.html as written for its readers, without its comments (the
// lines of // and the /* */ of its style sheet) or indentation, which cost a
// learner's download and do nothing in the browser, its own scripts
// minified by terser (their top-level names, which the page's scripts share
// and its tests call, kept); then filled in.
async function minifiedPage() {
  let terser;
  try {
    terser = require('terser');
  } catch (e) {
    fail(`terser cannot be loaded (NODE_PATH=${process.env.NODE_PATH || ''}): ${e.message}`);
  }
  let html = template
    .replace(/\n *\/\/[^\n]*/g, '')
    .replace(/\n *\/\*([^*]|\*[^/])*\*\//g, '')
    .replace(/\n +/g, '\n');
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)];
  for (const [whole, code] of scripts.reverse()) {
    const small = await terser.minify(code, {ecma: 2020, compress: {passes: 2}, mangle: true});
    if (small.error || !small.code) fail(`terser could not minify a script of ${options.template}`);
    const at = html.lastIndexOf(whole);
    html = html.slice(0, at) + `<script>${small.code}</script>` + html.slice(at + whole.length);
  }
  return html.replace(/@([A-Z_]+)@/g, (m, key) => {
    if (!(key in page)) fail(`${options.template} has @${key}@, which nothing fills in`);
    return page[key];
  });
}

// A page of the site's own beside the program's (the README, the
// exercises' folder): the same look, no script.
function plainPage(title, body) {
  const style = /<style>([\s\S]*?)<\/style>/.exec(template)[1].replace(/\/\*([^*]|\*[^/])*\*\//g, '')
    .split('\n').filter((l) => /^ {2}(body|main|p|pre|table|th, td|code|img)\b/.test(l)).join('\n');
  return Buffer.from(`<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n` +
    '<meta name="viewport" content="width=device-width, initial-scale=1">\n' +
    `<title>${title} · 08 - Color and Shading</title>\n<link rel="icon" href="data:,">\n` +
    `<style>\n${style}\n  img { max-width: 100%; height: auto; }\n  .table { overflow-x: auto; }\n` +
    `</style>\n</head>\n<body>\n<main>\n${body}</main>\n</body>\n</html>\n`);
}

minifiedPage().then((filled) => {
  const script = read(options.script);
  const element = `<script src="${path.basename(options.script)}"></script>`;
  // The script in the page: as the page's parser reaches it, with nothing to
  // fetch first, so the program runs and draws before the browser first paints.
  if (filled.split(element).length !== 2) {
    fail(`${options.template} must name ${path.basename(options.script)} once, as ${element}`);
  }
  // Within a script element the parser ends the script at the first "</script".
  if (/<\/script/i.test(script)) fail(`${options.script} holds "</script"; it cannot go in the page`);
  const site = Buffer.from(filled.replace(element, () => `<script>${script}</script>`));

  // Every file of the site is written beside its place first (NAME.new) and
  // renamed into place at the end, the page itself last (see finish): a run
  // that fails or is stopped leaves the page, its copies and the figures as
  // they were, all of one source, and the page older than its inputs, so the
  // next build makes it again; and a server sending a file meanwhile sends
  // the old one or the new, whole.
  const written = [];
  const write = (file, data) => {
    fs.mkdirSync(path.dirname(file), {recursive: true});
    fs.writeFileSync(`${file}.new`, data);
    written.push(file);
  };
  const finish = () => {
    for (const file of [...written.slice(1), written[0]]) fs.renameSync(`${file}.new`, file);
  };

  // The gzip copy of a file, by zopfli: gzip's format, which every browser
  // takes, a few percent smaller than gzip -9 makes it, with no name and no
  // time in it, so a build writes the same bytes.
  const gzip = (file) => {
    try {
      return execFileSync('zopfli', ['--gzip', '-c', file], {maxBuffer: 1 << 26});
    } catch (e) {
      return fail(`zopfli could not compress ${file} (is it installed?): ${e.message}`);
    }
  };
  // A page of the site with its brotli and gzip copies; the gzip copy's bytes.
  const writePage = (file, data) => {
    write(file, data);
    write(`${file}.br`, zlib.brotliCompressSync(data, {
      params: {
        [zlib.constants.BROTLI_PARAM_MODE]: zlib.constants.BROTLI_MODE_TEXT,
        [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length,
      },
    }));
    const gzipped = gzip(`${file}.new`);
    write(`${file}.gz`, gzipped);
    return gzipped;
  };
  const siteGzipped = writePage(options.out, site);

  const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
  const sizes = {script: gzip(options.script).length, page: siteGzipped.length};
  if (!options.site) {
    console.log(`${path.basename(options.out)}: ${kib(sizes.page)} gzipped, its program's script ` +
                `${kib(sizes.script)}`);
    finish();
    process.exit(0);
  }

  // The main page: the site's other files and its budget. Each exercise's
  // patch, the bytes of docs/exercises/NAME.patch, to download; the site's
  // copy of the README, its links and figures the site's; and of the
  // exercises' folder, its patches with their pages.
  const dir = options.site;
  const names = [path.relative(dir, options.out), ...exercises.map((e) => `exercises/${e}.html`)];
  for (const name of exercises) {
    write(path.join(dir, 'exercises', `${name}.patch`), fs.readFileSync(path.join(docs, 'exercises', `${name}.patch`)));
    names.push(`exercises/${name}.patch`);
  }
  if (readme) {
    writePage(path.join(dir, 'README.html'), plainPage('README', pageHtml(readme, 'README.md', 'README.html')
      .replace(/<table>[\s\S]*?<\/table>\n/g, (table) => `<div class="table" tabindex="0">${table}</div>\n`)));
    names.push('README.html');
  }
  writePage(path.join(dir, 'exercises', 'index.html'), plainPage('docs/exercises/',
    '<h1>docs/exercises/</h1>\n<p>The answers to the exercises of <a href="../index.html#' +
    `${lessonHeadings.list[0]}">the lesson</a>, each a patch of src/main.cpp as committed, and ` +
    'each run on a page of its own beside its change.</p>\n<ul>\n' +
    answers.map((a) => `<li><a href="${a.name}.patch" download type="text/plain">${a.name}.patch` +
      `</a>: <a href="${a.name}.html">${escaped(a.title)}</a></li>\n`).join('') + '</ul>\n' +
    sourcesNote('exercises/index.html', 'The lesson\'s commands').replace('<p class="run">', '<p>')));
  names.push('exercises/index.html');
  for (const [name, file] of figures) {
    write(path.join(dir, name), fs.readFileSync(file));
    names.push(name);
  }
  write(path.join(dir, 'site-files.txt'), `${names.join('\n')}\n`);
  // What a learner's browser loads for the page, gzipped (the figures, loaded
  // on their own and only when read, are not in it): the program's script and
  // the page as a whole, the script inside.
  const budget = {script: Number(options['budget-script']), page: Number(options['budget-page'])};
  write(path.join(dir, 'budget.json'), `${JSON.stringify({gzipped: sizes, budget})}\n`);
  for (const what of ['script', 'page']) {
    const over = sizes[what] > budget[what] ? ', OVER ITS BUDGET' : '';
    console.log(`the ${what === 'script' ? "program's script" : 'page, the script inside'}: ` +
                `${kib(sizes[what])} gzipped, of a budget of ${kib(budget[what])}${over}`);
  }
  finish();
});
