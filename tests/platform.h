// What differs when the program under test is its Windows build, run under
// Wine on the same X server. Each difference is answered here, with its reason;
// the rest of the harness is the same for both.
#pragma once

#include <string>
#include <vector>

#include "process.h"
#include "scene.h"

namespace harness::platform {

// The program under test is the Windows build (the harness was built with
// WINE_PROGRAM), started through Wine.
constexpr bool kWine = PROGRAM_UNDER_WINE;

// The command line that starts `program`.
std::vector<std::string> command(const std::string& program);
// Adds what the program's environment needs beyond DISPLAY and HOME, making
// ready in `home` whatever that refers to.
void addEnvironment(std::vector<std::string>& env, const TempDir& home);
// Ends whatever the platform left running for the program started in `home`,
// once the program itself has ended.
void finish(const TempDir& home);
// What in the program's output is no notice the platform always gives, and so
// fails the test; empty if nothing.
std::string unexpectedOutput(const std::string& output);
// The window around the drawable area `client` as the program positions it.
// Windows GLUT places the outside of the window's frame where it is asked to,
// so the frame is the client area grown by the frame's border and caption.
Geometry windowsFrame(const Geometry& client);

// Two more differences need no code, only care in the tests:
// - X GLUT asks the window manager for full screen (_NET_WM_STATE); Windows
//   GLUT resizes the window over the screen itself, so under Wine F1 works
//   without a window manager too (wine_test.cpp).
// - Windows GLUT loses keys sent before its window is mapped; App waits until
//   the window is viewable before a test can press anything.
// - With no window manager, Wine 10 keeps a size that another client gives its
//   window to the X window alone and never tells the program, so App::settle
//   cannot fence keys with a resize there. It fences with an exposure instead:
//   Windows sends WM_PAINT only once no other message is waiting, so the
//   repaint after the window is uncovered comes after every key sent before.

}  // namespace harness::platform
