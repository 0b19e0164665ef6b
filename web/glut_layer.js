// What the browser's GLUT and OpenGL lack of desktop GLUT and OpenGL 1.1, for
// this program. Linked with --js-library; src/main.cpp stays as it is.
//
// Every piece leans on emscripten's own JavaScript (its GLUT, its legacy GL
// emulation, its Browser helpers). Each reliance is checked where it is made:
// at build time the originals must exist as functions, or the link fails; at
// run time the objects touched must have the members used, or the program
// aborts at glutInit with the reason, which the page shows.
//
// The page may be minified by the Closure Compiler, which renames the members
// of emscripten's objects (GLUT, Browser, GL) throughout the script. So the
// layer reaches them by dot access only (GLUT.keyboardFunc), never by a name
// in a string, which would not be renamed with them; what the page sets or
// reads on Module stays string-keyed (Module['canvas'], Module['onExit']),
// since the page's names are not renamed.

(function () {
  var lib = LibraryManager.library;

  // The original of `name`, kept with its settings (__deps, __sig, ...) as
  // webOriginal_NAME so that the override can call it. Only a function is kept
  // as it is; anything else, such as an alias naming another function (perhaps
  // one overridden here), stops the build.
  function keepOriginal(layer, name) {
    if (typeof lib[name] != 'function') {
      throw new Error('web/glut_layer.js: emscripten no longer defines ' + name +
                      ' as a function; the web layer must be reviewed');
    }
    var kept = 'webOriginal_' + name;
    layer[kept] = lib[name];
    for (var key in lib) {
      if (key.startsWith(name + '__')) layer[kept + key.substr(name.length)] = lib[key];
    }
  }

  var layer = {};
  ['glBegin', 'glEnd', 'glColor3f', 'glVertex3f', 'glutInit'].forEach(function (name) {
    keepOriginal(layer, name);
  });

  // Flat shading. WebGL 1 cannot interpolate flat, and the emulation ignores
  // glShadeModel, so the layer does what OpenGL defines: a flat triangle takes
  // the colour of its last vertex. Between glBegin and glEnd it collects the
  // program's glColor3f and glVertex3f calls, then sends them on, in flat
  // shading with each triangle's vertices in that triangle's last colour.
  // Only GL_TRIANGLES (4) needs this here; other modes are sent as they came.
  layer.$webShading = {flat: false, mode: -1, colour: [1, 1, 1], vertices: null};
  layer.glShadeModel__deps = ['$webShading'];
  layer.glShadeModel = function (model) {
    webShading.flat = (model == 0x1D00 /* GL_FLAT */);
  };
  layer.glBegin__deps = ['$webShading', 'webOriginal_glBegin'];
  layer.glBegin = function (mode) {
    webShading.mode = mode;
    webShading.vertices = [];
    _webOriginal_glBegin(mode);
  };
  layer.glColor3f__deps = ['$webShading', 'webOriginal_glColor3f'];
  layer.glColor3f = function (r, g, b) {
    webShading.colour = [r, g, b];
    if (!webShading.vertices) _webOriginal_glColor3f(r, g, b);
  };
  layer.glVertex3f__deps = ['$webShading'];
  layer.glVertex3f = function (x, y, z) {
    webShading.vertices.push({colour: webShading.colour, position: [x, y, z]});
  };
  layer.glEnd__deps = ['$webShading', 'webOriginal_glEnd', 'webOriginal_glColor3f',
                       'webOriginal_glVertex3f'];
  layer.glEnd = function () {
    var v = webShading.vertices;
    var flatTriangles = webShading.flat && webShading.mode == 4 /* GL_TRIANGLES */;
    for (var i = 0; i < v.length; i++) {
      var c = flatTriangles ? v[Math.min(i - i % 3 + 2, v.length - 1)].colour : v[i].colour;
      _webOriginal_glColor3f(c[0], c[1], c[2]);
      _webOriginal_glVertex3f(v[i].position[0], v[i].position[1], v[i].position[2]);
    }
    webShading.vertices = null;
    _webOriginal_glEnd();
  };

  // The members of emscripten's objects the layer uses at run time, given as
  // {'name': object.name}: the value is taken by dot access, so it follows any
  // renaming, and the quoted name, which is not renamed, says what is missing.
  // A member that is gone reads as undefined; GLUT's unset callbacks are null.
  layer.$webRequire = function (what, members) {
    for (var name in members) {
      if (members[name] === undefined) {
        throw new Error('web layer: emscripten\'s ' + what + ' has no ' + name +
                        '; the web layer must be reviewed');
      }
    }
  };

  // GLUT's default reshape. Desktop GLUT, with no reshape callback registered,
  // sets the viewport to the whole window on every change of size; emscripten's
  // GLUT only calls a registered one, so full screen would draw the scene in the
  // lower-left 500 x 500. Every change of the canvas's size goes through
  // Browser.updateCanvasDimensions, so the layer follows it with the viewport.
  //
  // The end of the program. A page cannot end its process: emscripten's exit()
  // leaves the callbacks registered (keys still act), and its EXIT_RUNTIME would
  // end the program after its first frame, since glutMainLoop returns to the
  // browser. So exit() takes away every callback that input or time could call,
  // tells the page its status through Module.onExit, and leaves the callback as
  // the runtime itself does, by throwing 'unwind'. The display callback stays:
  // nothing of the program can ask for a frame any more, but a frame already
  // asked for is drawn, and when the browser leaves full screen the last
  // picture is repainted rather than cleared.
  layer.glutInit__deps = ['$GLUT', '$Browser', '$webRequire', 'glViewport',
                          'webOriginal_glutInit'];
  layer.glutInit = function (argcp, argv) {
    webRequire('GLUT', {'keyboardFunc': GLUT.keyboardFunc, 'keyboardUpFunc': GLUT.keyboardUpFunc,
                        'specialFunc': GLUT.specialFunc, 'specialUpFunc': GLUT.specialUpFunc,
                        'motionFunc': GLUT.motionFunc, 'passiveMotionFunc': GLUT.passiveMotionFunc,
                        'mouseFunc': GLUT.mouseFunc, 'idleFunc': GLUT.idleFunc,
                        'displayFunc': GLUT.displayFunc, 'reshapeFunc': GLUT.reshapeFunc,
                        'getASCIIKey': GLUT.getASCIIKey});
    webRequire('Browser', {'updateCanvasDimensions': Browser.updateCanvasDimensions});
    var update = Browser.updateCanvasDimensions;
    Browser.updateCanvasDimensions = function () {
      update.apply(Browser, arguments);
      var canvas = Module['canvas'];
      if (Module.ctx && !GLUT.reshapeFunc) _glViewport(0, 0, canvas.width, canvas.height);
    };
    // Letters as typed. emscripten's GLUT makes a letter lower case unless Shift
    // is held, so with Caps Lock on, S would reach the program as s; desktop
    // GLUT gives the character typed, which is the browser's event.key.
    var ascii = GLUT.getASCIIKey;
    GLUT.getASCIIKey = function (event) {
      var key = ascii.call(GLUT, event);
      return key !== null && /^[a-zA-Z]$/.test(event['key']) ? event['key'].charCodeAt(0) : key;
    };
    // The throw that leaves a key callback reaches the browser's event loop,
    // which would report it as an error; it is the program ending, not one.
    window.addEventListener('error', function (event) {
      if (event.error === 'unwind') event.preventDefault();
    });
    _webOriginal_glutInit(argcp, argv);
  };
  layer.exit__deps = ['$GLUT'];
  layer.exit = function (status) {
    // Every input and idle callback, as glutInit checked them.
    GLUT.keyboardFunc = GLUT.keyboardUpFunc = GLUT.specialFunc = GLUT.specialUpFunc = null;
    GLUT.motionFunc = GLUT.passiveMotionFunc = GLUT.mouseFunc = GLUT.idleFunc = null;
    if (Module['onExit']) Module['onExit'](status);
    throw 'unwind';
  };

  if (typeof addToLibrary == 'function') {
    addToLibrary(layer);
  } else {
    mergeInto(lib, layer);
  }
})();
