// What only the Windows build does, run under Wine: full screen without a
// window manager, and the one notice its GLUT prints on every start.
#include "harness.h"

using namespace harness;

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
