// A small harness for driving the real program in a private X server.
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

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace harness {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;
constexpr Duration kDeadline = 10s;

// The program under test was built with the sanitizers (the SANITIZE option).
constexpr bool kSanitized = PROGRAM_SANITIZED;

// Polls `done` every few milliseconds until it is true or `deadline` passes.
bool waitUntil(const std::function<bool()>& done, Duration deadline = kDeadline);

// A fresh directory under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A child process, killed and reaped when it goes out of scope.
class Process {
public:
    // Starts argv[0] with exactly `env` as its environment; stdout and stderr go
    // to `logFile` (or are inherited when it is empty).
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logFile = "", int keepFd = -1);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The raw wait status once the process has ended, or nothing by the deadline.
    std::optional<int> waitExit(Duration deadline = kDeadline);
    void signal(int sig) const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The environment of this test process with DISPLAY, HOME and XAUTHORITY
// replaced, plus Mesa's shader cache turned off.
std::vector<std::string> childEnvironment(const std::string& display, const std::string& home);

// CPU time a process has used so far (user and system), in clock ticks.
long cpuTicks(pid_t pid);
// A kB figure from /proc/PID/status, such as "VmRSS" or "VmHWM"; -1 if none.
long statusKb(pid_t pid, const std::string& key);

// "exited with status 1", "killed by signal 11", ...
std::string describeStatus(int status);
::testing::AssertionResult exitedWith(std::optional<int> status, int code);

// Xvfb on a display number of its own choosing, and one client connection to it.
class XServer {
public:
    XServer(int width = 1024, int height = 768);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return name_; }
    Display* display() const { return dpy_; }
    Window root() const;
    int width() const { return width_; }
    int height() const { return height_; }
    Process& process() { return *proc_; }
    // Closes this connection, then ends the server with `sig` and reaps it.
    // Nothing may use display() afterwards.
    void kill(int sig = SIGTERM);

private:
    int width_;
    int height_;
    std::string name_;
    std::optional<Process> proc_;
    Display* dpy_ = nullptr;
};

// openbox with its default configuration, ready once it has announced itself
// through _NET_SUPPORTING_WM_CHECK.
class WindowManager {
public:
    WindowManager(XServer& server, const TempDir& home);
    Process& process() { return proc_; }

private:
    Process proc_;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
    bool near(const Rgb& o, int tolerance) const;
    std::string str() const;
};

// A window's pixels, addressed from its lower-left corner as OpenGL does.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // top row first, as X stores them

    bool empty() const { return pixels.empty(); }
    const Rgb& at(int x, int yFromBottom) const
    {
        return pixels[static_cast<size_t>((height - 1 - yFromBottom) * width + x)];
    }
    bool operator==(const Frame& o) const
    {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
    // Writes the frame as a PNG beside the test output and returns its path.
    std::string save(const std::string& what) const;
    bool write(const std::string& path) const;  // as a PNG
    static std::optional<Frame> read(const std::string& path);
};

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const Geometry& o) const { return !(*this == o); }
    std::string str() const;
};

// What the program should draw: the triangle with corners at (1/4, 1/4),
// (3/4, 1/4) and (1/4, 3/4) of the window, on light grey.
enum class Shading { Flat, Smooth };
const char* name(Shading s);
constexpr Rgb kBackground{237, 237, 237};  // 0.93 of 255
constexpr Rgb kBlue{0, 0, 255};
constexpr int kTolerance = 3;  // per channel, out of 255

// The colour expected at pixel (x, y) from the lower-left of a w x h window, or
// nothing where the pixel's centre lies within `margin` pixels of an edge of
// the triangle and could fairly go either way.
std::optional<Rgb> expectedColour(Shading s, int w, int h, int x, int y, double margin);
// Checks every pixel that expectedColour() decides; on failure names the first
// wrong pixel, its expected and observed colour, and saves the frame.
::testing::AssertionResult matchesScene(const Frame& frame, Shading s);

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

    Geometry client() const;       // the drawable area, in root coordinates
    Geometry frame() const;        // the outermost window around it (the WM's frame)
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
    ::testing::AssertionResult settle(Shading s) const;

private:
    XServer& server_;
    std::string log_;
    Process proc_;
    Window window_ = 0;
};

}  // namespace harness
