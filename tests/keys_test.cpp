// The keyboard: s switches the shading, Escape quits, everything else is
// ignored; and closing the window through the window manager.
#include "harness.h"

using namespace harness;

TEST(ShadingKey, SwitchesToSmoothAndBackToTheExactFlatFrame)
{
    TempDir home;
    XServer x;
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));
    const Frame flat = app.grab();

    app.press(XK_s);
    ASSERT_TRUE(app.waitForScene(Shading::Smooth));
    app.press(XK_s);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));
    EXPECT_TRUE(waitUntil([&] { return app.grab() == flat; }))
        << "the second s should give back the first frame pixel for pixel; frame saved as "
        << app.grab().save("second-flat");
}

// Each press flips the shading once, however quickly they come.
class ShadingBurst : public ::testing::TestWithParam<int> {};

TEST_P(ShadingBurst, EndsInTheShadingOfItsParity)
{
    TempDir home;
    XServer x;
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));

    const int presses = GetParam();
    for (int i = 0; i < presses; ++i) {
        app.press(XK_s);
    }
    EXPECT_TRUE(app.settle(presses % 2 == 0 ? Shading::Flat : Shading::Smooth));
}

INSTANTIATE_TEST_SUITE_P(Presses, ShadingBurst, ::testing::Values(2, 3, 40, 41));

struct IgnoredKey {
    const char* name;
    KeySym key;
    unsigned modifiers;
};

class IgnoredKeys : public ::testing::TestWithParam<IgnoredKey> {};

// The key is followed by an s; if the key did nothing, the window shows
// exactly what one s does to the first frame, at the same place and size.
TEST_P(IgnoredKeys, ChangeNeitherShadingNorGeometry)
{
    TempDir home;
    XServer x;
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));

    app.press(GetParam().key, GetParam().modifiers);
    app.press(XK_s);
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
    EXPECT_TRUE(app.inNormalWindow())
        << "client area is " << app.client().str() << ", frame " << app.frame().str();
    EXPECT_TRUE(app.settle(Shading::Smooth));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IgnoredKeys,
    ::testing::Values(
        IgnoredKey{"ShiftS", XK_s, Shift}, IgnoredKey{"CapsLockS", XK_s, CapsLock},
        IgnoredKey{"Left", XK_Left, NoModifier}, IgnoredKey{"Right", XK_Right, NoModifier},
        IgnoredKey{"Up", XK_Up, NoModifier}, IgnoredKey{"Down", XK_Down, NoModifier},
        IgnoredKey{"Home", XK_Home, NoModifier}, IgnoredKey{"End", XK_End, NoModifier},
        IgnoredKey{"PageUp", XK_Prior, NoModifier}, IgnoredKey{"PageDown", XK_Next, NoModifier},
        IgnoredKey{"Insert", XK_Insert, NoModifier}, IgnoredKey{"F2", XK_F2, NoModifier},
        IgnoredKey{"F3", XK_F3, NoModifier}, IgnoredKey{"F4", XK_F4, NoModifier},
        IgnoredKey{"F5", XK_F5, NoModifier}, IgnoredKey{"F6", XK_F6, NoModifier},
        IgnoredKey{"F7", XK_F7, NoModifier}, IgnoredKey{"F8", XK_F8, NoModifier},
        IgnoredKey{"F9", XK_F9, NoModifier}, IgnoredKey{"F10", XK_F10, NoModifier},
        IgnoredKey{"F11", XK_F11, NoModifier}, IgnoredKey{"F12", XK_F12, NoModifier},
        IgnoredKey{"A", XK_a, NoModifier}, IgnoredKey{"D", XK_d, NoModifier},
        IgnoredKey{"Q", XK_q, NoModifier}, IgnoredKey{"Digit0", XK_0, NoModifier},
        IgnoredKey{"Digit1", XK_1, NoModifier}, IgnoredKey{"Space", XK_space, NoModifier},
        IgnoredKey{"Return", XK_Return, NoModifier}, IgnoredKey{"Tab", XK_Tab, NoModifier},
        IgnoredKey{"Delete", XK_Delete, NoModifier}),
    [](const auto& info) { return std::string(info.param.name); });

// Escape ends the program at once, also in full screen (under a window
// manager, where full screen is real).
class EscapeKey : public ::testing::TestWithParam<bool> {};

TEST_P(EscapeKey, EndsTheProgramWithStatus1)
{
    const bool fullScreen = GetParam();
    TempDir home;
    XServer x;
    std::optional<WindowManager> wm;
    if (fullScreen) {
        wm.emplace(x, home);
    }
    App app(x, home);
    if (fullScreen) {
        app.press(XK_F1);
        ASSERT_TRUE(waitUntil([&] { return app.fullScreenState(); }));
    }
    ASSERT_TRUE(app.waitForScene(Shading::Flat));

    app.press(XK_Escape);
    EXPECT_TRUE(exitedWith(app.process().waitExit(), 1)) << app.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Where, EscapeKey, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FullScreen" : "Window"; });

TEST(CloseWindow, ThroughTheWindowManagerEndsWithStatus0)
{
    TempDir home;
    XServer x;
    WindowManager wm(x, home);
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));

    app.closeThroughWindowManager();
    EXPECT_TRUE(exitedWith(app.process().waitExit(), 0)) << app.errorOutput();
}
