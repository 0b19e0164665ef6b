/*
 * Saves the flat and then the smooth frame, waiting for each scene before grabbing it.
 */
#include "harness.h"

using namespace harness;

TEST(Window, Probe)
{
    // Declared before the app so that it outlives it.
    TempDir home;
    XServer x;
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));
    std::printf("client %s frame %s\n", app.client().str().c_str(), app.frame().str().c_str());
    app.grab().save("probe");
    app.press(XK_s);
    ASSERT_TRUE(app.waitForScene(Shading::Smooth));
    app.grab().save("probe-smooth");
}
