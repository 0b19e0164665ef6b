// Measures color-and-shading against the floor (floor.cpp: the same frame with
// raw Xlib and GLX) on one private Xvfb with no window manager, alternating the
// two launch by launch:
//   - start: from starting the process to its first correct frame on screen;
//   - key to frame: from an s sent through XTest to the other shading on
//     screen: the first s of each launch apart, then later ones at 500 x 500,
//     1920 x 1080 and 3840 x 2160;
//   - idle: CPU clock ticks used while nothing happens;
//   - peak resident memory (VmHWM) after the first frame.
//
//   bench [--quick] [--json]
//
// --quick makes a few launches and presses, to show that it all works; its
// numbers mean little. The benchmark is a tool: it judges nothing.
#include "harness.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <ratio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace harness;
using Clock = std::chrono::steady_clock;

namespace {

struct Subject {
    std::string name;
    std::string path;
};

struct Size {
    int width;
    int height;
};

const Size kSizes[] = {{500, 500}, {1920, 1080}, {3840, 2160}};

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// One pixel of the screen, counted from the lower-left of the client area `g`
// (Xvfb's 24-bit screen: 0xRRGGBB).
Rgb pixel(Display* dpy, const Geometry& g, int x, int y)
{
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), g.x + x, g.y + g.height - 1 - y, 1, 1,
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {-1, -1, -1};
    }
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>((p >> 16U) & 0xffU), static_cast<int>((p >> 8U) & 0xffU),
            static_cast<int>(p & 0xffU)};
}

// A few probes that tell the two shadings and the background apart: near each
// corner of the triangle, and outside it. Quick enough to poll without
// slowing what is measured.
bool shows(Display* dpy, Window w, Shading s, const Size& size)
{
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(dpy, w, &attrs) == 0 || attrs.width != size.width ||
        attrs.height != size.height) {
        return false;
    }
    Geometry g{0, 0, attrs.width, attrs.height};
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
    static const std::pair<double, double> probes[] = {
        {0.30, 0.30}, {0.60, 0.30}, {0.30, 0.62}, {0.85, 0.85}};
    for (const auto& [fx, fy] : probes) {
        const int x = static_cast<int>(fx * g.width);
        const int y = static_cast<int>(fy * g.height);
        const auto want = expectedColour(s, g.width, g.height, x, y, 2.0);
        if (!want || !pixel(dpy, g, x, y).near(*want, kTolerance)) {
            return false;
        }
    }
    return true;
}

// Polls `done` with the lightest pause that keeps the poller from crowding
// out what it watches.
bool poll(const std::function<bool()>& done, Duration deadline = 30s)
{
    const auto end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void tap(Display* dpy, KeySym key)
{
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, key), True, CurrentTime);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, key), False, CurrentTime);
    XSync(dpy, False);
}

// One running subject with its first frame on screen.
class Run {
public:
    Run(XServer& x, const TempDir& home, const Subject& subject)
        : x_(x), started_(Clock::now()),
          proc_({subject.path}, childEnvironment(x.name(), home.path()), home.path() + "/log")
    {
        const Size normal{500, 500};
        if (!poll([&] {
                window_ = findWindow(x_);
                return window_ != 0 && shows(x_.display(), window_, Shading::Flat, normal);
            })) {
            throw std::runtime_error(subject.name + " never showed its first frame");
        }
        startMs_ = msSince(started_);
        XSetInputFocus(x_.display(), window_, RevertToPointerRoot, CurrentTime);
    }
    ~Run()
    {
        tap(x_.display(), XK_Escape);
        proc_.waitExit();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    double startMs() const { return startMs_; }
    pid_t pid() const { return proc_.pid(); }

    void resize(const Size& size)
    {
        XResizeWindow(x_.display(), window_, static_cast<unsigned>(size.width),
                      static_cast<unsigned>(size.height));
        XSync(x_.display(), False);
        if (!poll([&] { return shows(x_.display(), window_, shading_, size); })) {
            throw std::runtime_error("no frame at the new size");
        }
        size_ = size;
    }

    double keyToFrameMs()
    {
        const Shading next = shading_ == Shading::Flat ? Shading::Smooth : Shading::Flat;
        const auto t = Clock::now();
        tap(x_.display(), XK_s);
        if (!poll([&] { return shows(x_.display(), window_, next, size_); })) {
            throw std::runtime_error("s changed nothing on screen");
        }
        shading_ = next;
        return msSince(t);
    }

private:
    XServer& x_;
    Clock::time_point started_;
    Process proc_;
    Window window_ = 0;
    double startMs_ = 0;
    Shading shading_ = Shading::Flat;
    Size size_{500, 500};
};

struct Stats {
    double median = 0;
    double min = 0;
    double max = 0;
    size_t count = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back(), n};
}

std::string renderer(const XServer& x)
{
    Display* dpy = x.display();
    int attributes[] = {GLX_RGBA, None};
    XVisualInfo* vi = glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
    if (vi == nullptr) {
        return "no GLX visual";
    }
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(dpy, x.root(), vi->visual, AllocNone);
    const Window w = XCreateWindow(dpy, x.root(), 0, 0, 8, 8, 0, vi->depth, InputOutput, vi->visual,
                                   CWColormap, &wa);
    GLXContext context = glXCreateContext(dpy, vi, nullptr, True);
    glXMakeCurrent(dpy, w, context);
    std::string text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    text += ", OpenGL " + std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    glXMakeCurrent(dpy, None, nullptr);
    glXDestroyContext(dpy, context);
    XDestroyWindow(dpy, w);
    XFree(vi);
    return text;
}

// The CPUs this process may run on (its affinity, which taskset or a
// container's limits narrow), as "4 CPUs (0-3)": the machine's other CPUs do
// not run the programs measured.
std::string allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return "CPUs unknown";
    }
    std::string ranges;
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set) == 0) {
            continue;
        }
        ++count;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set) != 0) {
            ++last;
        }
        count += last - cpu;
        ranges += (ranges.empty() ? "" : ",") + std::to_string(cpu) +
                  (last > cpu ? "-" + std::to_string(last) : "");
        cpu = last;
    }
    return std::to_string(count) + (count == 1 ? " CPU (" : " CPUs (") + ranges + ")";
}

std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--json") {
            json = true;
        } else {
            std::cerr << "usage: bench [--quick] [--json]\n";
            return 2;
        }
    }
    // This process makes a GL context of its own (to name the renderer); like
    // the programs it starts, it keeps Mesa from writing a shader cache.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

    const int launches = quick ? 3 : 15;
    const int pressesPerSize = 3;  // per launch and size: 45 per size in a full run
    const auto idle = quick ? 1s : 10s;

    const std::vector<Subject> subjects{{"program", programUnderTest()}, {"floor", FLOOR_PROGRAM}};
    // Measure name -> subject name -> samples, in the order first measured.
    std::vector<std::string> order;
    std::map<std::string, std::map<std::string, std::vector<double>>> samples;
    auto record = [&](const std::string& measure, const std::string& who, double value) {
        if (samples.find(measure) == samples.end()) {
            order.push_back(measure);
        }
        samples[measure][who].push_back(value);
    };

    try {
        TempDir home;
        // Room for a 3840 x 2160 window at (50, 50).
        XServer x(3900, 2220);
        const std::string machine = allowedCpus() + " to run on, " + renderer(x);

        for (int launch = 0; launch < launches; ++launch) {
            for (const Subject& subject : subjects) {  // A B A B ...
                Run run(x, home, subject);
                record("start (ms)", subject.name, run.startMs());
                record("peak resident (MB)", subject.name,
                       static_cast<double>(statusKb(run.pid(), "VmHWM")) / 1024.0);
                // The first s of a launch draws the first smooth frame, which
                // takes tens of times longer than later ones, for the floor too
                // (Mesa's software renderer preparing smooth shading). It gets a
                // row of its own, so the later rows show what a press costs.
                record("first s at 500x500 (ms)", subject.name, run.keyToFrameMs());
                for (const Size& size : kSizes) {
                    run.resize(size);
                    for (int p = 0; p < pressesPerSize; ++p) {
                        record("key to frame " + std::to_string(size.width) + "x" +
                                   std::to_string(size.height) + " (ms)",
                               subject.name, run.keyToFrameMs());
                    }
                }
            }
        }
        const std::string idleName = "idle CPU ticks in " + std::to_string(idle.count()) + " s";
        for (const Subject& subject : subjects) {
            Run run(x, home, subject);
            const long before = cpuTicks(run.pid());
            std::this_thread::sleep_for(idle);
            record(idleName, subject.name, static_cast<double>(cpuTicks(run.pid()) - before));
        }

        if (json) {
            std::cout << "{\n  \"machine\": " << jsonText(machine) << ",\n  \"measures\": [\n";
        } else {
            std::cout << "machine: " << machine << "\n\n";
            std::printf("%-30s %10s %10s %7s %19s %19s\n", "measure", "program", "floor", "ratio",
                        "program min-max", "floor min-max");
        }
        for (size_t i = 0; i < order.size(); ++i) {
            const Stats a = stats(samples[order[i]]["program"]);
            const Stats b = stats(samples[order[i]]["floor"]);
            const double ratio = b.median != 0 ? a.median / b.median : (a.median == 0 ? 1 : 0);
            if (json) {
                auto side = [](const Stats& s) {
                    std::ostringstream out;
                    out << "{\"median\": " << s.median << ", \"min\": " << s.min
                        << ", \"max\": " << s.max << ", \"samples\": " << s.count << "}";
                    return out.str();
                };
                std::cout << "    {\"measure\": " << jsonText(order[i])
                          << ", \"program\": " << side(a) << ", \"floor\": " << side(b)
                          << ", \"ratio\": " << ratio << "}" << (i + 1 < order.size() ? "," : "")
                          << "\n";
            } else {
                std::printf("%-30s %10.2f %10.2f %7.2f %9.2f-%-9.2f %9.2f-%-9.2f\n",
                            order[i].c_str(), a.median, b.median, ratio, a.min, a.max, b.min,
                            b.max);
            }
        }
        if (json) {
            std::cout << "  ]\n}\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
