// What differs from one platform of the program under test to another: the X
// build run as it is, or the Windows build run under Wine on the same X
// server. A platform is a value, one implementation each (platform_*.cpp);
// the rest of the harness and every test are the same for all. A test whose
// premise a platform does not meet skips itself there with the platform's
// reason (SKIP_UNLESS_PLATFORM_HAS), and the skip shows in the suite's counts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "scene.h"

namespace harness {

// What a test may take for granted on one platform and not on another.
enum class Premise {
    // The program's window is the one viewable top-level window, with its
    // GLX visual, when no window manager runs.
    OneGlxTopLevelWindow,
    // A maximised window's picture fills the whole window.
    MaximisedWindowFullyDrawn,
    // The window can be made smaller than its caption.
    WindowsSmallerThanCaption,
    // The first frame fills a window that the window manager resizes as it
    // maps it, and frame() is the window manager's frame.
    FirstFrameAtWindowManagersSize,
};

class Platform {
public:
    virtual ~Platform() = default;
    virtual const char* name() const = 0;
    // The command line that starts `program`.
    virtual std::vector<std::string> command(const std::string& program) const = 0;
    // Adds what the program's environment needs beyond DISPLAY and HOME, making
    // ready in `home` whatever that refers to.
    virtual void addEnvironment(std::vector<std::string>& env, const TempDir& home) const = 0;
    // Ends whatever the platform left running for the program started in
    // `home`, once the program itself has ended.
    virtual void finish(const TempDir& home) const = 0;
    // What in the program's output is no notice the platform always gives,
    // and so fails the test; empty if nothing.
    virtual std::string unexpectedOutput(const std::string& output) const = 0;
    // The window's frame, from its client area and the outermost X window
    // around it (the window manager's frame, if there is one).
    virtual Geometry frame(const Geometry& client, const Geometry& outermost) const = 0;
    // Whether App::settle can prove that every key has been handled by
    // resizing the window; if not, it covers and uncovers it instead.
    virtual bool fencesKeysByResize() const = 0;
    // Why `premise` does not hold here, or nothing if it does.
    virtual std::optional<std::string> lacks(Premise premise) const = 0;
};

// The platform of the program under test, as this build of the harness was
// configured (tests/harness/CMakeLists.txt); throws if it has none, as in the
// web suite's build, which drives a page instead.
const Platform& platform();
// The program under test, and whether it was built with the sanitizers.
const std::string& programUnderTest();
bool programSanitized();

// The platforms, for platform(); each in its own file.
const Platform& x11Platform();
const Platform& winePlatform();

}  // namespace harness

// Skips the current test, with the platform's reason, where `premise` fails.
#define SKIP_UNLESS_PLATFORM_HAS(premise)                                                          \
    if (const auto harnessLacks = ::harness::platform().lacks(premise))                            \
    GTEST_SKIP() << "on " << ::harness::platform().name() << ": " << *harnessLacks
