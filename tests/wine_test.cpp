// What only the Windows build does, run under Wine: full screen without a
// window manager, and the one notice its GLUT prints on every start; and the
// keys once more under a window manager, where Windows' own keys (F10 opens a
// window's menu, for one) would show if they reached anything.
#include "harness.h"

#include <utility>

using namespace harness;

TEST(UnderWindowManager, FirstFrameThenIgnoredKeysThenS)
{
    TempDir home;
    XServer x;
    WindowManager wm(x, home);
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));
    const Frame first = app.grab();

    // If any of them did something, the s after them would not give exactly
    // the smooth frame in the window as it was.
    const std::pair<KeySym, unsigned> keys[] = {
        {XK_s, Shift},           {XK_s, CapsLock},       {XK_Left, NoModifier},
        {XK_Home, NoModifier},   {XK_Prior, NoModifier}, {XK_Insert, NoModifier},
        {XK_F2, NoModifier},     {XK_F10, NoModifier},   {XK_F12, NoModifier},
        {XK_a, NoModifier},      {XK_0, NoModifier},     {XK_space, NoModifier},
        {XK_Return, NoModifier}, {XK_Tab, NoModifier},   {XK_Delete, NoModifier}};
    for (const auto& [key, modifiers] : keys) {
        app.press(key, modifiers);
    }
    app.press(XK_s);
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
    EXPECT_TRUE(app.inNormalWindow())
        << "client area is " << app.client().str() << ", frame " << app.frame().str();
    EXPECT_TRUE(app.settle(Shading::Smooth));
    app.press(XK_s);
    EXPECT_TRUE(app.waitForScene(Shading::Flat));
    app.resize(500, 500);
    EXPECT_TRUE(waitUntil([&] { return app.grab() == first; }))
        << "back at 500 x 500 the flat frame should be the first one pixel for pixel; frame saved "
           "as "
        << app.grab().save("flat-again");
}

TEST(FullScreenKey, WorksWithoutWindowManager)
{
    TempDir home;
    XServer x;
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));
    app.press(XK_s);
    ASSERT_TRUE(app.waitForScene(Shading::Smooth));

    app.press(XK_F1);
    EXPECT_TRUE(app.waitForClient({0, 0, x.width(), x.height()}));
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
    app.press(XK_F1);
    EXPECT_TRUE(waitUntil([&] { return app.inNormalWindow(); }))
        << "client area is " << app.client().str() << ", frame " << app.frame().str();
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
}

TEST(Output, OnlyGlutsDisplayDeviceNoticeIsExpected)
{
    const std::string notice =
        "freeglut (Z:\\color-and-shading.exe): fgPlatformInitialize: CreateDC failed, Screen size "
        "info may be incorrect\nThis is quite likely caused by a bad '-display' parameter\n";
    EXPECT_EQ(platform::unexpectedOutput(notice), "");
    EXPECT_EQ(platform::unexpectedOutput(notice + "err:wgl:something\n"), "err:wgl:something\n");
    EXPECT_EQ(platform::unexpectedOutput("fixme:ntdll:whatever\n" + notice),
              "fixme:ntdll:whatever\n");
}
