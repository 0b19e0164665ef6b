// A small harness for driving the real program in a private X server.
//
// Where things are:
//   process.h  waiting with a deadline, temporary folders, child processes,
//              their environment, CPU and memory figures, exit statuses
//   scene.h    the scene model (what the program should draw), frames of
//              pixels and their PNG files; no X, so it stands alone as the
//              `scene` library
//   xserver.h  the private Xvfb and the window manager on it
//   app.h      the program under test: its launch, its window, keys, window
//              manager requests, frames read off the screen, and waits on them
// This header includes them all.
//
// Every test builds what it needs from these pieces, in this order, and tears
// them down in reverse when they go out of scope:
//
//   TempDir  home;                       // private HOME, removed afterwards
//   XServer  x(1024, 768);               // its own Xvfb, found by -displayfd
//   WindowManager wm(x, home);           // optional: openbox, once it is ready
//   App      app(x, home, {"-geometry", "300x200+10+10"});
//
// Nothing here sleeps for a fixed time: every wait polls a condition until a
// deadline, and every failure says what was expected and what was seen.
#pragma once

#include "app.h"
#include "process.h"
#include "scene.h"
#include "xserver.h"
