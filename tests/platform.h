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
// Whether F1 needs a window manager to cover the screen.
bool fullScreenNeedsWindowManager();

}  // namespace harness::platform
