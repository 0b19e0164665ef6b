// The program's driver: starts the program under test on an X server, finds
// its window, and reads, drives and waits on it as a user would.
#pragma once

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "scene.h"
#include "xserver.h"

namespace harness {

// The program under test was built with the sanitizers (the SANITIZE option).
constexpr bool kSanitized = PROGRAM_SANITIZED;

constexpr const char* kTitle = "08 - Color and Shading";
// The program's window on `server` once it is on screen, else 0.
Window findWindow(const XServer& server);

enum Modifier : unsigned { NoModifier = 0, Shift = 1, CapsLock = 2, Control = 4, Alt = 8 };

// How to start the program, beyond its arguments.
struct Launch {
    std::string program = COLOR_AND_SHADING_PROGRAM;
    std::vector<std::string> wrapper;    // a command to run it under, such as valgrind
    Duration deadline = kDeadline;       // for its window to appear
    bool mayExit = false;                // ending before it shows a window is no error
    std::optional<std::string> display;  // DISPLAY instead of the server's ("": none)
};

// The program under test, started on `server` with `args`, and its window.
// When it goes, it checks the program's output for sanitizer reports and fails
// the current test with the report if there is one.
class App {
public:
    App(XServer& server, const TempDir& home, const std::vector<std::string>& args = {},
        const Launch& launch = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Process& process() { return proc_; }
    Window window() const { return window_; }  // 0 if it ended without showing one
    std::string errorOutput() const;           // what it wrote to stdout and stderr

    Geometry client() const;  // the drawable area, in root coordinates
    // The window's frame: the outermost X window around the client area (the
    // window manager's frame), or under Wine the Windows frame (platform.h).
    Geometry frame() const;
    Frame grab() const;            // the screen over the client area
    bool fullScreenState() const;  // _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN
    bool coversScreen() const;     // in that state, and the client area is the screen
    bool inNormalWindow() const;   // not in it, 500 x 500, the frame's corner at (50, 50)

    void press(KeySym key, unsigned modifiers = NoModifier) const;
    void moveResize(int x, int y, int w, int h) const;
    void resize(int w, int h) const;
    // Sends the window manager an EWMH request about the window (such as
    // _NET_WM_STATE), with up to five data values, as a user's pager would.
    void askWindowManager(const char* message, std::initializer_list<long> data) const;
    void closeThroughWindowManager() const;
    // Asks the window manager to raise and focus the window (restoring it if
    // it is iconified), as a click on a task bar would, and waits until it has.
    ::testing::AssertionResult activate() const;

    // Waits until the window's whole content is the scene in shading `s`, at
    // whatever size the window has.
    ::testing::AssertionResult waitForScene(Shading s, Duration deadline = kDeadline) const;
    // Waits until the client area has geometry `g`.
    ::testing::AssertionResult waitForClient(const Geometry& g,
                                             Duration deadline = kDeadline) const;
    // Covers the window with another one, uncovers it, and waits until the
    // program has repainted it in shading `s`. GLUT handles all the events it
    // has before it draws, so the repaint also shows that the program has seen
    // everything the X server sent it before the cover went away (such as the
    // window manager's word that the window is now full screen).
    ::testing::AssertionResult coverAndUncover(Shading s) const;
    // Proves that every key sent so far has been handled: resizes the window by
    // a little, which GLUT reports only after those keys, and waits for the
    // scene in shading `s` at the new size. Leaves the window at that size.
    // (Under Wine it covers and uncovers the window instead: see platform.h.)
    ::testing::AssertionResult settle(Shading s) const;

private:
    XServer& server_;
    const TempDir& home_;
    std::string log_;
    Process proc_;
    Window window_ = 0;
};

}  // namespace harness
