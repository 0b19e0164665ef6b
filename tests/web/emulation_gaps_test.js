// web/emulation_gaps.js, which stops the web build at a call that
// emscripten's GL emulation only stubs or throws on: against small libraries
// in emscripten's two spellings (3.1.6's functions, and the arrow functions
// of later versions, Debian 13's 3.1.69 among them), against the installed
// emscripten, and as the web build runs it on a program that calls one of the
// installed emulation's gaps that the layer does not implement.
//   node --test tests/web/emulation_gaps_test.js
'use strict';
const assert = require('assert/strict');
const {execFileSync, spawnSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {after, describe, test} = require('node:test');
const {gaps, implemented} = require('../../web/emulation_gaps.js');

const project = path.resolve(__dirname, '../..');
const script = path.join(project, 'web/emulation_gaps.js');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'emulation-gaps-'));
after(() => fs.rmSync(work, {recursive: true, force: true}));

// A WebAssembly object that imports the functions `names` from "env", with a
// memory and a global before them, as emcc's objects do.
function object(file, names) {
  const leb = (n) => {
    const bytes = [];
    do {
      bytes.push((n & 0x7f) | (n > 0x7f ? 0x80 : 0));
      n >>= 7;
    } while (n);
    return bytes;
  };
  const string = (s) => [...leb(s.length), ...Buffer.from(s)];
  const imports = [
    [...string('env'), ...string('__linear_memory'), 2, 0, 1],
    [...string('env'), ...string('__stack_pointer'), 3, 0x7f, 1],
    ...names.map((n) => [...string('env'), ...string(n), 0, 0]),
  ];
  const section = (id, body) => [id, ...leb(body.length), ...body];
  fs.writeFileSync(file, Buffer.from([
    0, 0x61, 0x73, 0x6d, 1, 0, 0, 0,
    ...section(1, [1, 0x60, 0, 0]),  // one type: () -> ()
    ...section(2, [...leb(imports.length), ...imports.flat()]),
  ]));
}

// The emulation's gaps and what is not one, as emscripten 3.1.6 spells them
// and as later versions do: an empty body, a throw or an abort, a warning and
// nothing else, an alias of a gap; a function the emulation replaces once a
// context exists (glTexEnvi); and functions that work.
const kLibraries = {
  'function': `var LibraryGLEmulation = {
  $GLEmulation: {
    init: function() {
      _glTexEnvi = _emscripten_glTexEnvi = function(target, pname, param) { hook(target); };
    },
  },
  glBegin__deps: ['$GLImmediateSetup'],
  glBegin: function(mode) {
    GLImmediate.mode = mode;  // a comment { with a brace
  },
  glPolygonMode: function(){}, // TODO
  glDrawBuffer: function() { throw 'glDrawBuffer: TODO' },
  glTexGeni: function() { throw 'glTexGeni: TODO' },
  glTexEnvi: function() { warnOnce('glTexEnvi: TODO') },
  glShadeModel: function() { warnOnce('TODO: glShadeModel') },
  glScalef: 'glPolygonMode',
  glRotatef: 'glBegin',
};`,
  'arrow': `var LibraryGLEmulation = {
  $GLImmediate: {
    setupHooks() {
      _glTexEnvi = _emscripten_glTexEnvi = (target, pname, param) => {
        GLImmediate.TexEnvJIT.hook_texEnvi(target, pname, param);
      };
    },
  },
  glBegin: (mode) => {
    GLImmediate.mode = mode;
  },
  glPolygonMode: () => {}, // TODO
  glDrawBuffer: () => { abort('glDrawBuffer: TODO') },
  glTexGeni: (coord, pname, param) => abort('glTexGeni: TODO'),
  glTexEnvi: (target, pname, params) => warnOnce('glTexEnvi: TODO'),
  glShadeModel: () => warnOnce('TODO: glShadeModel'),
  glScalef : 'glPolygonMode',
  glRotatef: 'glBegin',
};`,
};

// A layer that implements glShadeModel, as web/glut_layer.js does.
const layer = path.join(work, 'web', 'glut_layer.js');
fs.mkdirSync(path.dirname(layer));
fs.writeFileSync(layer, `(function () {
  var layer = {};
  layer.glShadeModel__deps = ['$webShading'];
  layer.glShadeModel = function (model) { webShading.flat = model == 0x1D00; };
})();`);

// Runs the check as the web build does: its status and what it wrote.
function check(src, objects) {
  const run = spawnSync(process.execPath, [script, src, layer, ...objects], {encoding: 'utf8'});
  return {status: run.status, out: run.stdout + run.stderr};
}

describe('a library in either spelling', () => {
  for (const [spelling, text] of Object.entries(kLibraries)) {
    const src = path.join(work, spelling);
    fs.mkdirSync(src);
    fs.writeFileSync(path.join(src, 'library_glemu.js'), text);

    test(`${spelling}s: a call to a gap stops the build, naming it and what to do`, () => {
      const calls = path.join(work, `${spelling}.cpp.o`);
      object(calls, ['glBegin', 'glPolygonMode', 'glDrawBuffer', 'glTexGeni', 'glTexEnvi',
                     'glShadeModel', 'glScalef', 'glRotatef', 'glutInit', '_Z4initv']);
      const {status, out} = check(src, [calls]);
      assert.equal(status, 1, out);
      const named = [...out.matchAll(/^ {2}(\w+) \(in (\S+)\): (.*)$/gm)];
      assert.deepEqual(named.map((m) => m[1]).sort(),
                       ['glDrawBuffer', 'glPolygonMode', 'glScalef', 'glTexGeni'], out);
      for (const m of named) assert.equal(m[2], `${spelling}.cpp`);
      const said = Object.fromEntries(named.map((m) => [m[1], m[3]]));
      assert.match(said.glPolygonMode, /does nothing \(.*library_glemu\.js:\d+\)$/);
      assert.match(said.glScalef, /does nothing/);
      assert.match(said.glDrawBuffer, /(throws|aborts with) "glDrawBuffer: TODO"/);
      assert.match(out, /Implement each in web\/glut_layer\.js .*or keep the call out of the web build/);
    });

    test(`${spelling}s: calls to what works, or to what the layer implements, pass`, () => {
      const calls = path.join(work, `${spelling}-fine.cpp.o`);
      object(calls, ['glBegin', 'glRotatef', 'glTexEnvi', 'glShadeModel', 'glutInit']);
      assert.deepEqual(check(src, [calls]), {status: 0, out: ''});
    });
  }

  test('a library it cannot read stops the build rather than letting everything through', () => {
    const src = path.join(work, 'unreadable');
    fs.mkdirSync(src);
    fs.writeFileSync(path.join(src, 'library_glemu.js'), 'var L = {glBegin: makeBegin()};');
    const calls = path.join(work, 'unreadable.cpp.o');
    object(calls, ['glBegin']);
    const {status, out} = check(src, [calls]);
    assert.equal(status, 1);
    assert.match(out, /no definition of glBegin could be read .* must be reviewed/);
  });
});

describe('the installed emscripten', () => {
  const root = execFileSync('em-config', ['EMSCRIPTEN_ROOT'], {encoding: 'utf8'}).trim();
  const src = path.join(root, 'src');

  test('its emulation stubs glPolygonMode and throws on glDrawBuffer, and no gap is one it fills', () => {
    const found = gaps(src);
    assert.equal(found.get('glPolygonMode')?.what, 'does nothing', [...found.keys()].join(' '));
    for (const name of ['glDrawBuffer', 'glReadBuffer', 'glTexGeni']) {
      assert.match(found.get(name)?.what ?? 'no gap', /^(throws|aborts)/, name);
    }
    for (const name of ['glBegin', 'glVertex3f', 'glColor3f', 'glTexEnvi', 'glGetTexEnviv']) {
      assert.equal(found.has(name), false, name);
    }
  });

  // A gap of the installed emulation that the layer does not implement, and
  // that emscripten's GL/gl.h declares, with a call of it: of those that do
  // nothing (the gap a page would hide), else of all, the first by name.
  function exampleGap() {
    const header = fs.readFileSync(path.join(root, 'system/include/GL/gl.h'), 'utf8');
    const layered = implemented(path.join(project, 'web/glut_layer.js'));
    const found = [...gaps(src)].filter(([name]) => !layered.has(name)).map(([name, gap]) => {
      const declared = new RegExp(`^GLAPI\\s+\\w+\\s+GLAPIENTRY\\s+${name}\\s*\\(([^)]*)\\)`, 'm').exec(header);
      const params = declared && declared[1].trim();
      const count = !params || params === 'void' ? 0 : params.split(',').length;
      return {name, what: gap.what, call: `${name}(${Array(count).fill('0').join(', ')});`, declared};
    }).filter((g) => g.declared).sort((a, b) =>
      (b.what === 'does nothing') - (a.what === 'does nothing') || (a.name < b.name ? -1 : 1));
    assert.ok(found.length, 'the installed emulation has no gap that GL/gl.h declares and the layer leaves');
    return found[0];
  }

  // src/main.cpp with a call of that gap in init, built as `cmake --preset
  // web` builds the page: the link stops with the check's message.
  test('the web build of a program that calls a gap the layer leaves stops at its link', () => {
    const gap = exampleGap();
    const copy = path.join(work, 'project');
    fs.mkdirSync(path.join(copy, 'src'), {recursive: true});
    for (const file of ['CMakeLists.txt', 'CMakePresets.json']) {
      fs.copyFileSync(path.join(project, file), path.join(copy, file));
    }
    fs.cpSync(path.join(project, 'web'), path.join(copy, 'web'),
              {recursive: true, filter: (from) => !from.includes(`${path.sep}closure`)});
    const source = fs.readFileSync(path.join(project, 'src/main.cpp'), 'utf8');
    const edited = source.replace('    glShadeModel(GL_FLAT);\n',
                                  `    glShadeModel(GL_FLAT);\n    ${gap.call}\n`);
    assert.notEqual(edited, source, 'src/main.cpp no longer calls glShadeModel(GL_FLAT) in init');
    fs.writeFileSync(path.join(copy, 'src/main.cpp'), edited);
    execFileSync('cmake', ['-S', copy, '--preset', 'web', '-DWEB_USE_CLOSURE=OFF'],
                 {cwd: copy, stdio: 'pipe'});
    const build = spawnSync('cmake', ['--build', path.join(copy, 'build-web')],
                            {cwd: copy, encoding: 'utf8'});
    const out = build.stdout + build.stderr;
    assert.notEqual(build.status, 0, out);
    const named = out.split('\n').find((l) => l.startsWith(`  ${gap.name} (in main.cpp): `));
    assert.ok(named && named.includes(gap.what), `the build did not name ${gap.name}, which ${gap.what}:\n${out}`);
    assert.match(out, /Implement each in web\/glut_layer\.js/);
    assert.equal(fs.existsSync(path.join(copy, 'build-web/web/color-and-shading.js')), false);
  });
});
