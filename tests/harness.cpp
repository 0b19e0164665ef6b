/*
 * Runs a graphical program on a private Xvfb server and judges it by the pixels that reach the
 * screen. XServer, WindowManager and App each start a child through Process, so the X server has
 * to be up before the other two and outlive them. They share its one display connection, through
 * which App finds the program's window, sends it keys and requests, and copies its part of the
 * screen into a Frame. That frame is compared pixel by pixel with expectedColour, which computes
 * the scene from geometry alone. As X and the programs answer in their own time, nearly every
 * check is a condition polled by waitUntil up to a deadline.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace harness {

namespace {

std::runtime_error failure(const std::string& what)
{
    return std::runtime_error(what);
}

// Requests on a window that has just gone away are expected in these tests
// (the program exits, the window manager reparents); they must not abort.
int ignoreXError(Display* /*dpy*/, XErrorEvent* /*event*/)
{
    // Xlib ignores this value. A failed request shows up instead as a zero or null result of the
    // call that made it, which is why callers test those results.
    return 0;
}

Atom atom(Display* dpy, const char* name)
{
    // False has the server create the atom if no client has used the name yet, so a property can
    // be looked up before the window manager has set it.
    return XInternAtom(dpy, name, False);
}

// Reads a list-valued property, at most 1024 items. The result is empty when the window or
// property is missing, or when its type or format is not the one asked for, so callers need only
// test for empty.
std::vector<unsigned long> windowProperty(Display* dpy, Window w, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(dpy, w, property, 0, 1024, False, type, &actualType, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (actualType == type && format == 32) {
            // Xlib hands over format 32 items as an array of C longs, even where a long has 64
            // bits, so reading them as 32-bit integers would give wrong values.
            auto* longs = reinterpret_cast<unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        // Xlib can return a buffer even when the type does not match, so it is freed outside the
        // check above.
        XFree(data);
    }
    return values;
}

// Depth-first search for a window whose WM_NAME is `title`.
Window findByTitle(Display* dpy, Window w, const char* title)
{
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) != 0 && name != nullptr) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) {
            return w;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &count) != 0) {
        // The loop ends at the first match, but the list of children still has to be freed below,
        // so there is no early return here.
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            found = findByTitle(dpy, children[i], title);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

// The number of zero bits below a colour mask: 0xff0000 gives 16, 0xff gives 0. The test for zero
// keeps an empty mask from looping for ever.
int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1U;
        ++shift;
    }
    return shift;
}

std::string currentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : std::string("outside-a-test");
    // Parameterised tests have slashes in their names, and in a file name these would point into
    // folders that do not exist.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// The first pixel of `frame` that differs from the scene, as a message.
std::optional<std::string> sceneMismatch(const Frame& frame, Shading s)
{
    if (frame.empty()) {
        return std::string("no frame could be read from the window");
    }
    // Pixels closer than this to an edge of the triangle are not judged, as expectedColour gives
    // no colour for them. Smooth shading gets the wider band.
    const double margin = s == Shading::Flat ? 1.0 : 2.0;
    long wrong = 0;
    long checked = 0;
    std::string first;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const auto want = expectedColour(s, frame.width, frame.height, x, y, margin);
            if (!want) {
                continue;
            }
            ++checked;
            const Rgb& seen = frame.at(x, y);
            if (!seen.near(*want, kTolerance)) {
                // Only the first wrong pixel is described, the rest are just counted. Rows are
                // scanned from y = 0, the bottom one, so the first is the lowest.
                if (wrong++ == 0) {
                    std::ostringstream out;
                    out << "pixel (" << x << ", " << y << ") from the lower-left of the "
                        << frame.width << " x " << frame.height << " window: expected "
                        << want->str() << " (" << name(s) << " scene), observed " << seen.str();
                    first = out.str();
                }
            }
        }
    }
    if (wrong == 0) {
        return std::nullopt;
    }
    return first + "; " + std::to_string(wrong) + " of " + std::to_string(checked) +
           " checked pixels are wrong";
}

}  // namespace

// Returns true as soon as `done` does, and false once the deadline has passed. The condition is
// tested before the clock, so it runs at least once even with a deadline of 0 ms, which the App
// constructor relies on.
bool waitUntil(const std::function<bool()>& done, Duration deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// ---------------------------------------------------------------- TempDir --

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/color-and-shading-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and the pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw failure("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code does not throw when a file cannot be removed, and a throwing
    // destructor would end the whole test run.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// ---------------------------------------------------------------- Process --

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& logFile, int keepFd)
{
    // Both pointer arrays are built before the fork, because in the child of a process with
    // several threads, allocating memory could hang on a lock held by another thread. They point
    // into the caller's strings, which live until exec has copied them.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) {
        throw failure("fork failed: " + std::string(std::strerror(errno)));
    }
    // From here to _exit only the child runs. It must not return or throw, or a second copy of the
    // test program would carry on.
    if (pid_ == 0) {
        // Nothing started by a test may outlive it, even if the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        if (!logFile.empty()) {
            // Appending keeps what an earlier process wrote to the same log. The two dup2 calls
            // share one file offset, so output and errors do not overwrite each other.
            const int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        // Closes whatever the test process had open, such as its X connection and pipes, which the
        // child would otherwise hold open too. keepFd is the exception: Xvfb needs its end of the
        // pipe to report its display number.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd) {
                close(fd);
            }
        }
        execvpe(args[0], args.data(), envp.data());
        // Reached only if exec failed. _exit skips the exit handlers and buffered output copied
        // from the parent. The parent sees a normal exit with status 127, the shell's code for a
        // command not found.
        _exit(127);
    }
}

// Asks politely first, then forces: SIGTERM, up to three seconds, then SIGKILL. The last waitpid
// blocks, so that the killed child is reaped and leaves no zombie.
Process::~Process()
{
    if (!running()) {
        return;
    }
    signal(SIGTERM);
    if (!waitExit(3s)) {
        signal(SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// Also reaps the child. The system gives out an exit status only once, so it is stored in status_,
// and later calls answer from there without asking about a process id that may have been given to
// another process.
bool Process::running()
{
    if (status_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

// Gives the raw wait status, or nothing if the process is still running at the deadline. The
// status has to go through describeStatus or exitedWith: an exit status of 1 is stored as 256 on
// Linux.
std::optional<int> Process::waitExit(Duration deadline)
{
    waitUntil([this] { return !running(); }, deadline);
    return status_;
}

void Process::signal(int sig) const
{
    ::kill(pid_, sig);
}

// The test's own environment with the variables that matter here replaced. An empty `display`
// leaves DISPLAY unset, which is how Xvfb is started and how a program without a display can be
// tried.
std::vector<std::string> childEnvironment(const std::string& display, const std::string& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // The old entries are dropped rather than followed by new ones, since with duplicates a
        // program would usually find the first.
        if (key != "DISPLAY" && key != "HOME" && key != "XAUTHORITY" &&
            key != "MESA_SHADER_CACHE_DISABLE") {
            env.push_back(entry);
        }
    }
    if (!display.empty()) {
        env.push_back("DISPLAY=" + display);
    }
    env.push_back("HOME=" + home);
    env.push_back("MESA_SHADER_CACHE_DISABLE=true");
    return env;
}

// User plus system time in clock ticks, summed over the life of the process. Callers measure an
// interval by subtracting two readings.
long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    // Fields 14 and 15 (utime, stime) follow the parenthesised command name.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // The command name may itself hold spaces and brackets, so counting starts after the last
    // closing bracket. In "42 (a b) S 1 ..." the first word read is then S, which is field 3.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

// Looks up one line of the status file, such as "VmHWM:    5120 kB", which gives 5120: stol skips
// the leading blanks and stops at the unit. The result is -1 if there is no such line.
long statusKb(pid_t pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon is part of the match, so a key that is the start of a longer one does not pick
        // up the wrong line.
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

// Takes a status as waitpid gives it, not an exit code: a plain 1 would be read as death by signal
// 1.
std::string describeStatus(int status)
{
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "ended with wait status " + std::to_string(status);
}

::testing::AssertionResult exitedWith(std::optional<int> status, int code)
{
    if (!status) {
        return ::testing::AssertionFailure() << "still running at the deadline";
    }
    // The exit status means something only for a process that ended by itself, so WIFEXITED is
    // tested first. A program killed by a signal does not match any code.
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == code) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << describeStatus(*status) << ", expected exit status " << code;
}

// ---------------------------------------------------------------- XServer --

XServer::XServer(int width, int height) : width_(width), height_(height)
{
    // Xvfb picks a free display number itself and reports it through this pipe, so several test
    // processes can each have a server without agreeing on numbers.
    int fds[2];
    if (pipe(fds) != 0) {
        throw failure("pipe failed");
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    proc_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                           "0", screen, "-nolisten", "tcp"},
                  childEnvironment("", "/nonexistent"), "/dev/null", fds[1]);
    // With the parent's copy of the write end closed, an Xvfb that dies early ends the pipe. read
    // then returns 0 and the loop below stops at once instead of waiting for the deadline.
    close(fds[1]);

    // Xvfb writes its display number to the pipe once it accepts connections.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    // The number counts as complete only with its newline: "12" may arrive in two pieces, and
    // acting on the "1" would connect to another display.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most 100 ms at a time, so that the deadline is looked at again even if nothing
        // arrives.
        if (poll(&p, 1, 100) > 0) {
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            number.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        throw failure("Xvfb did not report a display number (is it installed?)");
    }
    name_ = ":" + number.substr(0, number.find('\n'));

    // The handler applies to the whole process. Xlib's default one would end the test program at
    // the first request on a window that is gone.
    XSetErrorHandler(ignoreXError);
    dpy_ = XOpenDisplay(name_.c_str());
    if (dpy_ == nullptr) {
        throw failure("cannot connect to Xvfb on " + name_);
    }
}

XServer::~XServer()
{
    kill();
}

Window XServer::root() const
{
    return DefaultRootWindow(dpy_);
}

// Also called by the destructor, possibly after a test has called it, so each step checks whether
// it is still to be done.
void XServer::kill(int sig)
{
    // The connection is closed while the server still runs. Xlib ends the calling process when it
    // finds its connection broken, so closing it after the server's death could take the tests
    // down.
    if (dpy_ != nullptr) {
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }
    if (proc_) {
        proc_->signal(sig);
        // Destroying the Process waits for the server to end, and presses harder if the signal
        // above was not enough.
        proc_.reset();
    }
}

// ---------------------------------------------------------- WindowManager --

namespace {

// openbox draws window titles, and fontconfig would first scan every font on
// the machine whenever its system cache is missing or stale (as on a freshly
// installed one), for each test's private HOME anew: many seconds before the
// first window is framed and mapped. With no font folders configured there is
// nothing to scan; the titles go blank, which no test looks at.
std::vector<std::string> windowManagerEnvironment(const XServer& server, const TempDir& home)
{
    const std::string config = home.path() + "/fonts.conf";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before openbox starts and reads it.
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             "<fontconfig></fontconfig>\n";
    auto env = childEnvironment(server.name(), home.path());
    env.push_back("FONTCONFIG_FILE=" + config);
    return env;
}

}  // namespace

WindowManager::WindowManager(XServer& server, const TempDir& home)
    : proc_({"openbox", "--sm-disable"}, windowManagerEnvironment(server, home),
            home.path() + "/openbox.log")
{
    Display* dpy = server.display();
    const Atom check = atom(dpy, "_NET_SUPPORTING_WM_CHECK");
    // Without this wait a program could map its window before the manager is there to place and
    // frame it. A manager that is ready names its check window on the root window.
    const bool ready = waitUntil([&] {
        const auto root = windowProperty(dpy, server.root(), check, XA_WINDOW);
        if (root.empty()) {
            return false;
        }
        // The check window names itself too once the manager is fully up.
        const auto self = windowProperty(dpy, static_cast<Window>(root[0]), check, XA_WINDOW);
        return !self.empty() && self[0] == root[0];
    });
    if (!ready) {
        throw failure("openbox did not become ready (is it installed?)");
    }
}

// -------------------------------------------------------------- Rgb, Frame --

bool Rgb::near(const Rgb& o, int tolerance) const
{
    // Each channel is compared by itself, limits included: with a tolerance of 2, a blue of 253 is
    // near 255 and 252 is not.
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
}

std::string Rgb::str() const
{
    return "(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ")";
}

std::string Geometry::str() const
{
    return std::to_string(width) + " x " + std::to_string(height) + " at (" + std::to_string(x) +
           ", " + std::to_string(y) + ")";
}

// Writes the pixels in the order they are stored, top row first, as grab fills them. False means
// an empty frame or a file that could not be written.
bool Frame::write(const std::string& path) const
{
    if (empty()) {
        return false;
    }
    std::vector<png_byte> bytes;
    bytes.reserve(pixels.size() * 3);
    for (const Rgb& p : pixels) {
        bytes.insert(bytes.end(), {static_cast<png_byte>(p.r), static_cast<png_byte>(p.g),
                                   static_cast<png_byte>(p.b)});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The first 0 asks for 8-bit output without conversion, the second lets libpng work out the
    // row length from the width, as the rows are packed without gaps.
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

std::optional<Frame> Frame::read(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    // The format has to be set before the buffer is sized, because PNG_IMAGE_SIZE counts the
    // channels of the requested format, not those of the file.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
        return std::nullopt;
    }
    Frame frame;
    frame.width = static_cast<int>(image.width);
    frame.height = static_cast<int>(image.height);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        frame.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    }
    return frame;
}

std::string Frame::save(const std::string& what) const
{
    // Saved in the current folder under the name of the test. The result goes straight into
    // failure messages, so a failed write gives a remark instead of a path.
    const std::string path = std::filesystem::absolute(currentTestName() + "." + what + ".png");
    return write(path) ? path : "(not saved)";
}

// ------------------------------------------------------------------ Scene --

const char* name(Shading s)
{
    return s == Shading::Flat ? "flat" : "smooth";
}

// The colour the scene must have at pixel (x, y), counted from the lower-left, or nothing within
// `margin` pixels of an edge, where rasterisers may differ. The triangle has its corners at (0.25,
// 0.25), (0.75, 0.25) and (0.25, 0.75) of the window.
std::optional<Rgb> expectedColour(Shading s, int w, int h, int x, int y, double margin)
{
    // Pixel centre, in pixels and as a fraction of the window.
    const double px = x + 0.5;
    const double py = y + 0.5;
    const double u = px / w;
    const double v = py / h;
    // Signed distances, in pixels, inside the left leg, the bottom leg and the
    // long edge x/w + y/h = 1.
    const double left = px - 0.25 * w;
    const double bottom = py - 0.25 * h;
    // Dividing by the length of the gradient turns 1 - u - v into pixels, also when the window is
    // not square. At 500 x 500, pixel (150, 150) has u = v = 0.301, so it lies 0.398 * 353.6,
    // about 141 pixels, inside.
    const double diagonal =
        (1.0 - u - v) / std::sqrt(1.0 / (double(w) * w) + 1.0 / (double(h) * h));
    // The smallest of the three decides: a point is inside only if it is inside all three edges,
    // and the nearest edge sets its distance.
    const double inside = std::min({left, bottom, diagonal});
    if (inside <= -margin) {
        return kBackground;
    }
    if (inside < margin) {
        return std::nullopt;
    }
    if (s == Shading::Flat) {
        return kBlue;
    }
    // Barycentric weights of green (lower right) and blue (upper left); red
    // takes the rest.
    const double green = (u - 0.25) / 0.5;
    const double blue = (v - 0.25) / 0.5;
    // The weights add up to 1. Pixel (150, 150) of 500 x 500 has green and blue at 0.102 and red
    // at 0.796, which gives (203, 26, 26).
    const double red = 1.0 - green - blue;
    auto level = [](double f) { return static_cast<int>(std::lround(255.0 * f)); };
    return Rgb{level(red), level(green), level(blue)};
}

::testing::AssertionResult matchesScene(const Frame& frame, Shading s)
{
    const auto mismatch = sceneMismatch(frame, s);
    if (!mismatch) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << *mismatch << "; frame saved as " << frame.save(name(s));
}

// -------------------------------------------------------------------- App --

Window findWindow(const XServer& server)
{
    Display* dpy = server.display();
    const Window w = findByTitle(dpy, server.root(), kTitle);
    XWindowAttributes attrs{};
    // Viewable means that the window and all its ancestors are mapped. A window that exists but
    // cannot be seen yet counts as not found.
    return w != 0 && XGetWindowAttributes(dpy, w, &attrs) != 0 && attrs.map_state == IsViewable ? w
                                                                                                : 0;
}

// Returns once the window is viewable, and throws if it does not appear in time. With mayExit, a
// program that ends first is accepted and window_ stays 0. log_ is set before proc_, which needs
// the path to start the program.
App::App(XServer& server, const TempDir& home, const std::vector<std::string>& args,
         const Launch& launch)
    : server_(server), log_(home.path() + "/program.log"),
      proc_(
          [&] {
              // The wrapper comes first, so valgrind as the wrapper gives "valgrind program
              // args...".
              std::vector<std::string> argv = launch.wrapper;
              argv.push_back(launch.program);
              argv.insert(argv.end(), args.begin(), args.end());
              return argv;
          }(),
          [&] {
              auto env = childEnvironment(launch.display.value_or(server.name()), home.path());
              // Mesa's drivers leak a little at exit from code that is unloaded by
              // then, so no suppression can name it: leak checking stays off.
              env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
              env.emplace_back("UBSAN_OPTIONS=print_stacktrace=1");
              return env;
          }(),
          log_)
{
    Display* dpy = server_.display();
    const bool shown = waitUntil(
        [&] {
            // An ended program will show no window, so the wait stops early. `shown` is therefore
            // also true in that case, and the state of the process is checked again below before
            // `shown` is used.
            if (!proc_.running()) {
                return true;
            }
            window_ = findWindow(server_);
            return window_ != 0;
        },
        launch.deadline);
    if (!proc_.running()) {
        window_ = 0;
        if (!launch.mayExit) {
            throw failure("the program " + describeStatus(*proc_.waitExit(0ms)) +
                          " before showing its window; it wrote: " + errorOutput());
        }
    } else if (!shown) {
        const Window w = findByTitle(dpy, server_.root(), kTitle);
        XWindowAttributes attrs{};
        // What remains when the checks below find nothing else: the window has the title and is
        // mapped, yet is not viewable, so one of its ancestors is not mapped.
        std::string seen = "its window is mapped under an unmapped parent";
        if (w == 0) {
            seen = "no window has that title";
        } else if (XGetWindowAttributes(dpy, w, &attrs) == 0) {
            seen = "its window is gone";
        } else if (attrs.map_state == IsUnmapped) {
            seen = "its window is unmapped";
        }
        throw failure("no viewable window titled \"" + std::string(kTitle) +
                      "\" appeared: " + seen + "; the program wrote: " + errorOutput());
    }
}

App::~App()
{
    // The program is stopped before its log is read, because a sanitizer may write its report as
    // late as the exit.
    if (proc_.running()) {
        proc_.signal(SIGTERM);
        proc_.waitExit();
    }
    const std::string output = errorOutput();
    if (output.find("Sanitizer") != std::string::npos ||
        output.find("runtime error:") != std::string::npos) {
        ADD_FAILURE() << "the program reported:\n" << output;
    }
}

std::string App::errorOutput() const
{
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Geometry App::client() const
{
    Display* dpy = server_.display();
    XWindowAttributes attrs{};
    Window child = 0;
    Geometry g;
    if (XGetWindowAttributes(dpy, window_, &attrs) == 0) {
        // An unreadable window gives the default Geometry, so callers that poll simply find no
        // match and try again.
        return g;
    }
    // A window manager puts the window inside a frame, so its own x and y are relative to that
    // frame. Translating its origin gives the place on the screen.
    XTranslateCoordinates(dpy, window_, server_.root(), 0, 0, &g.x, &g.y, &child);
    g.width = attrs.width;
    g.height = attrs.height;
    return g;
}

Geometry App::frame() const
{
    Display* dpy = server_.display();
    Window w = window_;
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy, w, &root, &parent, &children, &count) == 0) {
            return {};
        }
        if (children != nullptr) {
            XFree(children);
        }
        // A direct child of the root is the outermost window. Without a window manager that is the
        // program's own window, which is then its own frame.
        if (parent == root) {
            break;
        }
        w = parent;
    }
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, w, &attrs);
    // X reports the size without the border, which lies on both sides: a width of 500 with a
    // border of 1 takes up 502 pixels.
    return {attrs.x, attrs.y, attrs.width + 2 * attrs.border_width,
            attrs.height + 2 * attrs.border_width};
}

Frame App::grab() const
{
    // What is on the screen where the client area is, as the user sees it: a
    // window's own contents are undefined wherever something covers it.
    Display* dpy = server_.display();
    Frame frame;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(dpy, window_, &attrs) == 0 || attrs.map_state != IsViewable) {
        return frame;
    }
    const Geometry g = client();
    // The X server refuses to read an area that reaches beyond the root window. A window partly
    // off the screen therefore gives an empty frame, which sceneMismatch reports as unreadable.
    if (g.x < 0 || g.y < 0 || g.x + g.width > server_.width() ||
        g.y + g.height > server_.height()) {
        return frame;
    }
    XImage* image = XGetImage(dpy, server_.root(), g.x, g.y, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return frame;
    }
    // The shifts come from the image's own masks, so the order of the colour channels does not
    // have to be assumed.
    const int rs = maskShift(image->red_mask);
    const int gs = maskShift(image->green_mask);
    const int bs = maskShift(image->blue_mask);
    frame.width = image->width;
    frame.height = image->height;
    frame.pixels.reserve(static_cast<size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            frame.pixels.push_back({static_cast<int>((p & image->red_mask) >> rs),
                                    static_cast<int>((p & image->green_mask) >> gs),
                                    static_cast<int>((p & image->blue_mask) >> bs)});
        }
    }
    XDestroyImage(image);
    return frame;
}

bool App::fullScreenState() const
{
    Display* dpy = server_.display();
    const auto states = windowProperty(dpy, window_, atom(dpy, "_NET_WM_STATE"), XA_ATOM);
    const Atom full = atom(dpy, "_NET_WM_STATE_FULLSCREEN");
    return std::find(states.begin(), states.end(), full) != states.end();
}

bool App::coversScreen() const
{
    // Both are asked for because the state and the size change separately: the property may
    // already be set while the window still has its old size.
    return fullScreenState() && client() == Geometry{0, 0, server_.width(), server_.height()};
}

bool App::inNormalWindow() const
{
    const Geometry c = client();
    const Geometry f = frame();
    // The size is that of the drawable area but the position is that of the frame, since a window
    // manager places the frame's corner at the requested point and the client area lies further
    // in.
    return !fullScreenState() && c.width == 500 && c.height == 500 && f.x == 50 && f.y == 50;
}

void App::press(KeySym key, unsigned modifiers) const
{
    Display* dpy = server_.display();
    auto tap = [dpy](KeySym sym, bool down) {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down ? True : False, CurrentTime);
    };
    XWindowAttributes attrs{};
    // Faked keys go to whatever window has the focus, so it is set first. X allows that only for a
    // viewable window; otherwise the focus stays where it is.
    if (XGetWindowAttributes(dpy, window_, &attrs) != 0 && attrs.map_state == IsViewable) {
        XSetInputFocus(dpy, window_, RevertToPointerRoot, CurrentTime);
    }
    // Caps Lock is a state of the server that outlasts the key press, so it is switched on here
    // and off again after the key.
    if ((modifiers & CapsLock) != 0) {
        tap(XK_Caps_Lock, true);
        tap(XK_Caps_Lock, false);
    }
    const std::pair<Modifier, KeySym> held[] = {
        {Shift, XK_Shift_L}, {Control, XK_Control_L}, {Alt, XK_Alt_L}};
    for (const auto& [modifier, sym] : held) {
        if ((modifiers & modifier) != 0) {
            tap(sym, true);
        }
    }
    tap(key, true);
    tap(key, false);
    // The server is shared by later presses, so a modifier left down here would change them too.
    for (const auto& [modifier, sym] : held) {
        if ((modifiers & modifier) != 0) {
            tap(sym, false);
        }
    }
    if ((modifiers & CapsLock) != 0) {
        tap(XK_Caps_Lock, true);
        tap(XK_Caps_Lock, false);
    }
    // Returns when the server has processed the events, not when the program has. To wait for the
    // program, use settle or waitForScene.
    XSync(dpy, False);
}

void App::moveResize(int x, int y, int w, int h) const
{
    XMoveResizeWindow(server_.display(), window_, x, y, static_cast<unsigned>(w),
                      static_cast<unsigned>(h));
    XSync(server_.display(), False);
}

void App::resize(int w, int h) const
{
    XResizeWindow(server_.display(), window_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(server_.display(), False);
}

void App::askWindowManager(const char* message, std::initializer_list<long> data) const
{
    Display* dpy = server_.display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = atom(dpy, message);
    event.xclient.format = 32;
    // The event holds five values, so `data` must not have more. Those left out stay 0, as the
    // event starts out zeroed.
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    // The message goes to the root window with these masks because that is where a window manager
    // listens. The window it concerns is named inside the event.
    XSendEvent(dpy, server_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(dpy, False);
}

// Source 2 in these requests: they come from a pager, on the user's behalf.
void App::closeThroughWindowManager() const
{
    // This request takes the time first and then the source, the reverse of the order in activate.
    askWindowManager("_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

::testing::AssertionResult App::activate() const
{
    Display* dpy = server_.display();
    // _NET_ACTIVE_WINDOW takes the source first, then the time.
    askWindowManager("_NET_ACTIVE_WINDOW", {2, CurrentTime});
    const Atom active = atom(dpy, "_NET_ACTIVE_WINDOW");
    if (waitUntil([&] {
            const auto w = windowProperty(dpy, server_.root(), active, XA_WINDOW);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(dpy, &focus, &revert);
            // The property is what the manager announces, the focus is what the server acts on.
            // Keys follow the focus, so both have to name the window.
            return !w.empty() && w[0] == window_ && focus == window_;
        })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the window manager did not activate the window";
}

::testing::AssertionResult App::waitForScene(Shading s, Duration deadline) const
{
    // Polls with sceneMismatch rather than matchesScene, which would save a picture for each
    // failed try.
    if (waitUntil([&] { return !sceneMismatch(grab(), s); }, deadline)) {
        return ::testing::AssertionSuccess();
    }
    // Judges a fresh frame, so the message and the saved picture show the window as it is now. If
    // the scene has arrived in the meantime, this still succeeds.
    return matchesScene(grab(), s) << " (waited " << deadline.count() << " ms)";
}

::testing::AssertionResult App::waitForClient(const Geometry& g, Duration deadline) const
{
    if (waitUntil([&] { return client() == g; }, deadline)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "client area is " << client().str() << ", expected " << g.str();
}

::testing::AssertionResult App::coverAndUncover(Shading s) const
{
    Display* dpy = server_.display();
    const Geometry g = client();
    const Rgb magenta{255, 0, 255};
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;  // placed by us, not by a window manager
    attrs.background_pixel = 0xff00ff;
    const Window cover =
        XCreateWindow(dpy, server_.root(), g.x, g.y, static_cast<unsigned>(g.width),
                      static_cast<unsigned>(g.height), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    const bool covered = waitUntil([&] {
        const Frame f = grab();
        // The centre of the window lies on the triangle's long edge, where the scene has no
        // magenta, so this pixel shows that the cover is really on screen. Only then does taking
        // it away expose the window.
        return !f.empty() && f.at(f.width / 2, f.height / 2) == magenta;
    });
    // The cover is removed before the result is looked at, so that a failure does not leave it
    // lying over later checks.
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
    if (!covered) {
        return ::testing::AssertionFailure() << "the cover never hid the window";
    }
    return waitForScene(s);
}

::testing::AssertionResult App::settle(Shading s) const
{
    const Geometry before = client();
    // The new size has to differ from the old one, or no change would be reported to the program:
    // 500 becomes 401, and a second call makes that 321.
    const int w = before.width * 4 / 5 + 1;
    const int h = before.height * 4 / 5 + 1;
    resize(w, h);
    if (waitUntil([&] {
            const Frame f = grab();
            // The size is checked along with the scene, because the scene at the old size would
            // only show a frame from before the resize.
            return f.width == w && f.height == h && !sceneMismatch(f, s);
        })) {
        return ::testing::AssertionSuccess();
    }
    const Frame f = grab();
    // Tells the two failures apart: a window that kept another size says nothing about the keys,
    // while a wrong scene at the right size does.
    if (f.width != w || f.height != h) {
        return ::testing::AssertionFailure() << "window did not take the size " << w << " x " << h
                                             << " (it is " << client().str() << ")";
    }
    return matchesScene(f, s) << " (after every key had been handled)";
}

}  // namespace harness
