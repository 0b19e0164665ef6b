// A small harness for driving the real program in a private X server.
//
// Where things are (all in the `harness` library, tests/harness/):
//   contract.h what the program promises: title, window, colours, triangle,
//              keys and ignored keys; plain values, written once for the tests
//   process.h  waiting with a deadline, temporary folders, child processes,
//              their environment, CPU and memory figures, exit statuses
//   scene.h    the scene model (what the program should draw), frames of
//              pixels and their PNG files; nothing of X
//   xserver.h  the private Xvfb and the window manager on it
//   app.h      the program under test: its launch, its window, keys, window
//              manager requests, frames read off the screen, and waits on them
//   platform.h what differs from platform to platform (the X build, the
//              Windows build under Wine): one Platform value each, and the
//              premises a test can skip itself on (SKIP_UNLESS_PLATFORM_HAS)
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
#include "contract.h"
#include "platform.h"
#include "process.h"
#include "scene.h"
#include "xserver.h"

namespace harness {

// The opening most tests share: a private HOME, an X server of the default
// size with no window manager, and the program on it, its first frame flat
// on screen before the test's body starts.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.waitForScene(Shading::Flat)); }

    TempDir home;
    XServer x;
    App app{x, home};
};

template <class P>
class ProgramTestWithParam : public ProgramTest, public ::testing::WithParamInterface<P> {
    // ProgramTest's members, and GetParam() for a table of cases.
};

}  // namespace harness
