// Load and faults: floods of keys and resizes, forty F1 presses, two F1
// presses that freeglut handles together, and the X server, the window manager
// or the window going away under the program.
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace harness;

namespace {

// Growth allowed over the resident size after the first frame. Seen here:
// about 400 kB after 4000 keys and after 300 resizes alike. A leak of 1 kB a
// key, or of one frame's pixels (1 MB) now and then, goes over it.
constexpr long kGrowthKb = 2 * 1024;

// AddressSanitizer holds freed memory back in quarantine (tens of MB over these
// runs), so growth says nothing about a sanitized build.
::testing::AssertionResult grewLittle(long beforeKb, long afterKb)
{
    if (programSanitized() || afterKb - beforeKb <= kGrowthKb) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "resident memory grew from " << beforeKb << " kB to "
                                         << afterKb << " kB, more than " << kGrowthKb << " kB";
}

// What a key with modifiers types, decided by Xlib's own translation, which is
// the one GLUT uses: the characters, or none for a special key.
std::string typed(Display* dpy, KeySym key, unsigned modifiers)
{
    XKeyEvent event{};
    event.type = KeyPress;
    event.display = dpy;
    event.keycode = XKeysymToKeycode(dpy, key);
    event.state = ((modifiers & Shift) != 0 ? ShiftMask : 0U) |
                  ((modifiers & Control) != 0 ? ControlMask : 0U) |
                  ((modifiers & Alt) != 0 ? Mod1Mask : 0U);
    char text[8];
    KeySym sym = 0;
    const int n = XLookupString(&event, text, sizeof text, &sym, nullptr);
    return std::string(text, static_cast<size_t>(n > 0 ? n : 0));
}

// Every key that types a character, and every special key GLUT reports but F1
// (which has its own test below: its effect depends on the window manager).
std::vector<KeySym> floodKeys(Display* dpy)
{
    std::vector<KeySym> keys;
    for (KeySym k = XK_space; k <= XK_asciitilde; ++k) {
        if (k < XK_A || k > XK_Z) {  // capitals come from Shift
            keys.push_back(k);
        }
    }
    for (KeySym k : {XK_BackSpace, XK_Tab, XK_Return, XK_Delete, XK_Left, XK_Up, XK_Right, XK_Down,
                     XK_Prior, XK_Next, XK_Home, XK_End, XK_Insert}) {
        keys.push_back(k);
    }
    for (KeySym k = XK_F2; k <= XK_F12; ++k) {
        keys.push_back(k);
    }
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [dpy](KeySym k) { return XKeysymToKeycode(dpy, k) == 0; }),
               keys.end());
    return keys;
}

// Whether the window manager has handled every request sent to it so far: it
// answers a _NET_REQUEST_FRAME_EXTENTS for a window of the test's own, which it
// receives after them, by setting _NET_FRAME_EXTENTS on that window.
::testing::AssertionResult windowManagerCaughtUp(const XServer& x)
{
    Display* dpy = x.display();
    const Window probe = XCreateSimpleWindow(dpy, x.root(), 0, 0, 10, 10, 0, 0, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = probe;
    event.xclient.message_type = atom(dpy, "_NET_REQUEST_FRAME_EXTENTS");
    event.xclient.format = 32;
    XSendEvent(dpy, x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(dpy, False);
    const bool answered = waitUntil([&] {
        return !windowProperty(dpy, probe, atom(dpy, "_NET_FRAME_EXTENTS"), XA_CARDINAL).empty();
    });
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    if (answered) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the window manager never answered";
}

// The scheduler state of a process, as /proc/PID/stat gives it: 'S' while it
// waits for something to wake it.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');  // the command's name may hold spaces
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '?';
}

// What Xlib's default I/O error handler writes before it ends the program with
// status 1: one of its two messages for a connection that went away.
bool namesTheLostConnection(const std::string& output)
{
    return output.find("X connection to") != std::string::npos ||
           output.find("XIO:") != std::string::npos;
}

}  // namespace

// Four thousand keys, each of the keys of contract.h that change the picture
// among them (every tenth key), the rest typing every other character or
// being a special key GLUT reports, with and without modifiers: the picture
// ends as the scene model makes of the keys of kKeys that the program got.
TEST(Load, KeyFloodEndsInTheSceneOfTheKeysItHolds)
{
    TempDir home;
    XServer x;
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));
    const long before = statusKb(app.process().pid(), "VmRSS");

    const std::vector<KeySym> keys = floodKeys(x.display());
    // The keys of kKeys, as the program tells them: a character key by what
    // it types, a special key by its keysym, whatever the modifiers (GLUT
    // reports both so).
    struct Answered {
        ProgramKey key;
        KeySym sym;
        std::string text;
    };
    std::vector<Answered> answered;
    std::vector<KeySym> changing;
    std::string names;
    for (const ProgramKey& k : kKeys) {
        if (*k.key.x11 == '\0') {
            continue;
        }
        const KeySym sym = XStringToKeysym(k.key.x11);
        answered.push_back({k, sym, typed(x.display(), sym, k.key.modifiers)});
        if (k.field != Field::Nothing) {
            changing.push_back(sym);
            names += std::string(names.empty() ? "" : ", ") + k.label;
        }
    }
    ASSERT_FALSE(changing.empty()) << "kKeys (" << kContractFile << ") has no key to flood with";
    auto acts = [&](KeySym key, const std::string& text) -> const Answered* {
        for (const Answered& a : answered) {
            if (a.text.empty() ? key == a.sym : text == a.text) {
                return &a;
            }
        }
        return nullptr;
    };
    const unsigned modifiers[] = {NoModifier, Shift, Control, Alt};
    std::mt19937 random(20261222);
    int sent = 0;
    int stepped = 0;
    Scene scene;
    while (sent < 4000) {
        const bool changes = random() % 10 == 0;
        const KeySym key =
            changes ? changing[random() % changing.size()] : keys[random() % keys.size()];
        const unsigned mods = modifiers[random() % 4];
        const std::string text = typed(x.display(), key, mods);
        const Answered* a = acts(key, text);
        // A key of kKeys that changes no field of the picture (Escape, which
        // Control also types from "[" and "3"; F1) is left out: the flood
        // would end the program, or wait on the window manager.
        if (a != nullptr && a->key.field == Field::Nothing) {
            continue;
        }
        if (a != nullptr) {
            scene = scene.pressed(a->key);
            ++stepped;
        }
        app.press(key, mods);
        ++sent;
    }
    EXPECT_TRUE(app.settle(scene))
        << sent << " keys, " << stepped << " of them keys of kKeys (" << names << ", "
        << kContractFile << ") that the scene model stepped";
    const long after = statusKb(app.process().pid(), "VmRSS");
    EXPECT_TRUE(grewLittle(before, after));
    std::printf("%d keys sent, %d of them %s; resident %ld kB -> %ld kB\n", sent, stepped,
                names.c_str(), before, after);
}

TEST(Load, ResizeStormEndsInTheRightFrame)
{
    TempDir home;
    XServer x;
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));
    app.press(kShadingKey);
    ASSERT_TRUE(app.waitForScene(Shading::Smooth));
    const long before = statusKb(app.process().pid(), "VmRSS");

    // From 1 x 1 to half as large again as the screen, with no wait between.
    std::mt19937 random(1222);
    std::uniform_int_distribution<int> width(1, x.width() * 3 / 2);
    std::uniform_int_distribution<int> height(1, x.height() * 3 / 2);
    const int storms = 300;
    for (int i = 0; i < storms; ++i) {
        app.resize(width(random), height(random));
    }
    app.resize(640, 480);
    EXPECT_TRUE(app.waitForClient({50, 50, 640, 480}));
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
    const long after = statusKb(app.process().pid(), "VmRSS");
    EXPECT_TRUE(grewLittle(before, after));
    std::printf("%d resizes; resident %ld kB -> %ld kB\n", storms + 1, before, after);
}

// Each F1 waits for the one before it to take effect, as a person's would, so
// that freeglut handles each press in an event pass of its own (two presses in
// one pass put it out of step with the program: the next test, and
// docs/limits.md).
TEST(Load, FortyFullScreenTogglesEndInTheNormalWindow)
{
    TempDir home;
    XServer x;
    WindowManager wm(x, home);
    App app(x, home);
    app.press(kShadingKey);
    ASSERT_TRUE(app.waitForScene(Shading::Smooth));

    for (int press = 1; press <= 40; ++press) {
        app.press(kFullScreenKey);
        ASSERT_TRUE(waitUntil([&] {
            return press % 2 == 1 ? app.coversScreen() : app.inNormalWindow();
        })) << "F1 number "
            << press << ": client area is " << app.client().str() << ", frame "
            << app.frame().str();
        ASSERT_TRUE(app.coverAndUncover(Shading::Smooth)) << "F1 number " << press;
    }
}

// freeglut carries out window requests once it has handled all the events it
// has, and takes the window to be in full screen from when it sends the window
// manager the toggle, not from what the window manager answers. Two F1 presses
// that it reads together from the window ask for full screen and then, as
// freeglut does not yet take the window to be in full screen, for a plain
// 500 x 500 at (50, 50): freeglut sends both, and the window ends in full
// screen while the program takes it to be in the window. The next F1 asks for
// full screen, which freeglut takes the window to have, and does nothing; the
// one after that switches, and program and window are in step again. From
// full screen the two end in the window, and the next F1 only asks for the
// 500 x 500 the window has. See docs/limits.md.
struct TwoPressesFrom {
    const char* name;
    bool fullScreen;  // where the two presses start
};

class TwoF1PressesReadTogether : public ::testing::TestWithParam<TwoPressesFrom> {};

TEST_P(TwoF1PressesReadTogether, LeaveTheNextF1WithoutEffect)
{
    TempDir home;
    XServer x;
    WindowManager wm(x, home);
    App app(x, home);
    const bool fromFullScreen = GetParam().fullScreen;
    ASSERT_TRUE(app.waitForScene(Shading::Flat));
    auto isIn = [&](bool fullScreen) {
        return fullScreen ? app.coversScreen() : app.inNormalWindow();
    };
    if (fromFullScreen) {
        app.press(kFullScreenKey);
        ASSERT_TRUE(waitUntil([&] { return isIn(true); }))
            << "client area is " << app.client().str();
        ASSERT_TRUE(app.coverAndUncover(Shading::Flat));
    }

    // The program stopped while both presses reach it, as a program busy with
    // something else would be: once it goes on, it reads them in one pass.
    const pid_t pid = app.process().pid();
    app.process().signal(SIGSTOP);
    const bool stopped = waitUntil([&] { return processState(pid) == 'T'; });
    if (stopped) {
        app.press(kFullScreenKey);
        app.press(kFullScreenKey);
    }
    app.process().signal(SIGCONT);  // before any assertion: a stopped program cannot end
    ASSERT_TRUE(stopped) << "the program never stopped";
    // Where the first press alone would have taken the window, and where it
    // stays once the program has handled both presses (it repaints the window
    // after they were sent) and the window manager all that came of them.
    const bool afterTwo = !fromFullScreen;
    ASSERT_TRUE(waitUntil([&] { return isIn(afterTwo); }))
        << "after two F1 presses read together the client area is " << app.client().str()
        << ", frame " << app.frame().str();
    ASSERT_TRUE(app.coverAndUncover(Shading::Flat));
    ASSERT_TRUE(windowManagerCaughtUp(x));
    ASSERT_TRUE(isIn(afterTwo)) << "after two F1 presses read together the client area is "
                                << app.client().str() << ", frame " << app.frame().str();

    // The third F1, then s: once the smooth frame is drawn the program has
    // handled the F1, and once the window manager has caught up it has
    // handled whatever request that F1 made.
    app.press(kFullScreenKey);
    app.press(kShadingKey);
    ASSERT_TRUE(app.waitForScene(Shading::Smooth));
    ASSERT_TRUE(windowManagerCaughtUp(x));
    EXPECT_TRUE(isIn(afterTwo)) << "the third F1 changed the window: client area is "
                                << app.client().str() << ", frame " << app.frame().str();

    app.press(kFullScreenKey);
    EXPECT_TRUE(waitUntil([&] { return isIn(fromFullScreen); }))
        << "the fourth F1 left the client area at " << app.client().str() << ", frame "
        << app.frame().str();
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
}

INSTANTIATE_TEST_SUITE_P(Load, TwoF1PressesReadTogether,
                         ::testing::Values(TwoPressesFrom{"FromTheWindow", false},
                                           TwoPressesFrom{"FromFullScreen", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Faults, ProgramEndsByItselfWhenTheXServerDies)
{
    TempDir home;
    XServer x;
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));

    const auto killed = std::chrono::steady_clock::now();
    x.kill(SIGKILL);
    const auto status = app.process().waitExit();
    ASSERT_TRUE(status) << "still running " << kDeadline.count() << " ms after its X server died";
    const auto took =
        std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - killed);
    // Xlib's default handler ends it, with the status Escape gives too
    // (docs/limits.md); what it writes tells the two apart.
    EXPECT_TRUE(exitedWith(status, 1));
    EXPECT_TRUE(namesTheLostConnection(app.errorOutput())) << app.errorOutput();
    std::printf("ended %lld ms after the server died: %s\n", static_cast<long long>(took.count()),
                describeStatus(*status).c_str());
}

// Another client destroys the window, as `xdotool windowclose` does. freeglut
// ignores the DestroyNotify of its own window and calls no callback of the
// program's for it, so the program goes on without a window, waiting for
// events that never come, until it is ended: here by its X server going away.
TEST(Faults, WindowDestroyedByAnotherClientLeavesTheProgramWaitingUntilEnded)
{
    TempDir home;
    XServer x;
    WindowManager wm(x, home);
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));
    const pid_t pid = app.process().pid();
    // (statusKb reads any number of /proc/PID/status, not only sizes.)
    const long sleeps = statusKb(pid, "voluntary_ctxt_switches");

    XDestroyWindow(x.display(), app.window());
    XSync(x.display(), False);
    // The X server has sent the program the UnmapNotify and the DestroyNotify.
    // Once the program has woken for them and waits again, it has handled them.
    ASSERT_TRUE(waitUntil([&] {
        return statusKb(pid, "voluntary_ctxt_switches") > sleeps && processState(pid) == 'S';
    })) << "the program never went back to waiting";
    ASSERT_TRUE(app.process().running()) << app.errorOutput();
    EXPECT_EQ(findWindow(x), 0UL);

    x.kill(SIGKILL);
    const auto status = app.process().waitExit();
    ASSERT_TRUE(status) << "still running " << kDeadline.count() << " ms after its X server died";
    EXPECT_TRUE(exitedWith(status, 1));
    EXPECT_TRUE(namesTheLostConnection(app.errorOutput())) << app.errorOutput();
}

TEST(Faults, KeepsDrawingWhenTheWindowManagerIsReplacedInFullScreen)
{
    TempDir home;
    XServer x;
    std::optional<WindowManager> wm(std::in_place, x, home);
    App app(x, home);
    app.press(kFullScreenKey);
    ASSERT_TRUE(waitUntil([&] { return app.fullScreenState(); }));
    ASSERT_TRUE(app.waitForScene(Shading::Flat));

    wm->process().signal(SIGKILL);
    ASSERT_TRUE(wm->process().waitExit());
    wm.reset();
    wm.emplace(x, home);

    // The new manager takes the window over still in full screen; a click on
    // it gives it the keyboard again.
    EXPECT_TRUE(app.process().running());
    ASSERT_TRUE(app.activate());
    EXPECT_TRUE(app.waitForScene(Shading::Flat));
    app.press(kShadingKey);
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
    ASSERT_TRUE(app.coverAndUncover(Shading::Smooth));
    app.press(kFullScreenKey);
    EXPECT_TRUE(waitUntil([&] {
        return app.client().width == 500 && app.client().height == 500 && app.frame().x == 50;
    })) << "client area is "
        << app.client().str() << ", frame " << app.frame().str();
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
}

TEST(Faults, IconifiedAndRestoredWindowRepaints)
{
    TempDir home;
    XServer x;
    WindowManager wm(x, home);
    App app(x, home);
    Display* dpy = x.display();
    app.press(kShadingKey);
    ASSERT_TRUE(app.waitForScene(Shading::Smooth));

    XIconifyWindow(dpy, app.window(), DefaultScreen(dpy));
    XSync(dpy, False);
    ASSERT_TRUE(waitUntil([&] { return app.grab().empty(); })) << "the window stayed on screen";

    EXPECT_TRUE(app.activate());
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
}
