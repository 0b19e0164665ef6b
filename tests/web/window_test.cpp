// The Window suite: the program's window given another shape without full
// screen, as a window system's user resizes a desktop window (its size typed
// into the page's fields, or its corner dragged): GLUT tells the program, by
// its reshape callback or the default reshape's viewport, and the picture is
// the program's in a window of that shape; the probe counts that window's
// pixels.
#include "browser.h"

#include <cstdio>

namespace {

using harness::Rgb;
using harness::Shading;
using web::Browser;
using namespace std::chrono_literals;

// A browser on `page` once the program runs, the probe's drawing hidden so
// that the canvas's shots are the program's frames.
class Window : public ::testing::Test {
protected:
    explicit Window(const std::string& page = "index.html") : browser(page) {}
    void SetUp() override
    {
        ASSERT_TRUE(browser.waitForScene(Shading::Flat, 500, 500, 30s))
            << "; errors: " << browser.problems();
        browser.eval("rule.style.display = 'none'");
    }
    void TearDown() override { EXPECT_EQ(browser.problems(), "[]") << "errors in the page"; }

    // Types the window's size into its fields and gives it with Enter.
    void resize(int width, int height)
    {
        for (const auto& [id, value] :
             {std::pair{"window-w", width}, std::pair{"window-h", height}}) {
            browser.eval(std::string("document.getElementById('") + id + "').focus()");
            browser.press("Control+KeyA");
            for (const char c : std::to_string(value)) {
                browser.press(std::string("Digit") + c);
            }
        }
        browser.press("Enter");
    }
    // Until the canvas is width x height CSS pixels, its buffer as many
    // device pixels (one each here).
    ::testing::AssertionResult waitForWindow(int width, int height)
    {
        return browser.waitFor("(r => r.width === " + std::to_string(width) +
                               " && r.height === " + std::to_string(height) +
                               " && canvas.width === " + std::to_string(width) +
                               " && canvas.height === " + std::to_string(height) +
                               ")(canvas.getBoundingClientRect())");
    }
    std::string text(const std::string& id)
    {
        return browser.eval("document.getElementById('" + id + "').textContent");
    }

    Browser browser;
};

// On the main page the program has no reshape callback: GLUT's default one
// makes the viewport the whole window, so a window 400 wide and 250 high
// stretches the triangle over it, as full screen does. The probe's range is
// the window's, and its fields follow the window's size; the program's own
// glutReshapeWindow (its second F1) gives the window 500 x 500 again.
TEST_F(Window, ATypedSizeStretchesTheTriangleOverTheWindow)
{
    resize(400, 250);
    ASSERT_TRUE(waitForWindow(400, 250)) << browser.eval("[canvas.width, canvas.height]");
    EXPECT_TRUE(browser.waitForScene(Shading::Flat, 400, 250));
    EXPECT_TRUE(browser.waitFor("document.getElementById('probe-range').textContent ==="
                                " '(x from 0 to 399, y from 0 to 249)'"))
        << text("probe-range");
    // A pixel the 500 x 500 window has and this one does not is refused.
    browser.eval("document.getElementById('probe-x').value = 450;"
                 " document.getElementById('probe-y').value = 100;"
                 " document.getElementById('probe-y').dispatchEvent(new Event('change'))");
    EXPECT_TRUE(browser.waitFor("document.getElementById('probe-error').textContent.includes("
                                "'x must be a whole number from 0 to 399, not 450')"))
        << text("probe-error");
    browser.eval("canvas.focus({preventScroll: true})");
    browser.press(harness::kShadingKey);
    EXPECT_TRUE(browser.waitForScene(Shading::Smooth, 400, 250));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(
        browser.waitForScene(Shading::Smooth, browser.screenWidth(), browser.screenHeight()));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(waitForWindow(500, 500));
    EXPECT_TRUE(browser.waitForScene(Shading::Smooth));
    EXPECT_TRUE(browser.waitFor("document.getElementById('window-w').value === '500' &&"
                                " document.getElementById('window-h').value === '500'"));
}

// A frame at the window's new size leaves a field the reader has typed in
// and not given yet as they typed it: the width given (its field left),
// its frame drawn while the height is typed, and the height given with
// Enter, is the window typed.
TEST_F(Window, AFrameLeavesTheSizeBeingTyped)
{
    browser.eval("document.getElementById('window-h').value = '250'");
    browser.eval("Module.resizeWindow(400, 500)");  // as the width's field, left, gives it
    ASSERT_TRUE(waitForWindow(400, 500)) << browser.eval("[canvas.width, canvas.height]");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, 400, 500));
    EXPECT_TRUE(browser.waitFor("document.getElementById('window-w').value === '400'"))
        << text("window-w");
    EXPECT_EQ(browser.eval("document.getElementById('window-h').value"), "\"250\"");
    browser.eval("document.getElementById('window-h').focus()");
    browser.press("Enter");
    EXPECT_TRUE(waitForWindow(400, 250)) << browser.eval("[canvas.width, canvas.height]");
}

// The window's corner, dragged up and to the left by a pointer, makes the
// window smaller by as much, and the fields say its new size.
TEST_F(Window, DraggingItsCornerResizesTheWindow)
{
    // The corner lies just outside the canvas's lower-right one.
    const std::string corner = browser.eval(
        "(g => { const r = g.getBoundingClientRect(), c = canvas.getBoundingClientRect();"
        " return [r.left + r.width / 2 - c.left, r.top + r.height / 2 - c.top]; })"
        "(document.getElementById('grip'))");
    double x = 0;
    double y = 0;
    ASSERT_EQ(std::sscanf(corner.c_str(), "[%lf,%lf]", &x, &y), 2) << corner;
    EXPECT_GE(x, 490);
    EXPECT_GE(y, 500);
    char drag[96];
    std::snprintf(drag, sizeof drag, "drag %g %g %g %g 10", x, y, x - 100, y - 50);
    browser.command(drag);
    ASSERT_TRUE(waitForWindow(400, 450)) << browser.eval("[canvas.width, canvas.height]");
    EXPECT_TRUE(browser.waitForScene(Shading::Flat, 400, 450));
    EXPECT_EQ(browser.eval("[document.getElementById('window-w').value,"
                           " document.getElementById('window-h').value]"),
              R"(["400","450"])");
}

// The square answer's reshape callback keeps the viewport square, the largest
// that fits, in the window's middle: in a window 500 wide and 300 high the
// triangle keeps its shape in the 300 x 300 square from x = 100, with grey
// bands left and right, and the drawing outlines the viewport. The probe's
// words place a pixel in the scene through that viewport.
class SquareWindow : public Window {
protected:
    SquareWindow() : Window("exercises/square.html") {}
};

TEST_F(SquareWindow, TheSquareAnswerKeepsItsViewportSquareInAWideWindow)
{
    resize(500, 300);
    ASSERT_TRUE(waitForWindow(500, 300)) << browser.eval("[canvas.width, canvas.height]");
    harness::Frame frame;
    std::string wrong;
    // The frame of the window, its viewport the 300 x 300 square in its middle.
    const bool seen = harness::waitUntil([&] {
        frame = browser.shot();
        if (frame.width != 500 || frame.height != 300) {
            return false;
        }
        for (int py = 0; py < 300; ++py) {
            for (int px = 0; px < 500; ++px) {
                const bool inside = px >= 100 && px < 400;
                const auto want =
                    inside ? harness::expectedColour(Shading::Flat, 300, 300, px - 100, py, 1.0)
                           : std::optional<Rgb>(harness::kBackground);
                if (want && frame.at(px, py) != *want) {
                    wrong = "pixel (" + std::to_string(px) + ", " + std::to_string(py) + ") is " +
                            frame.at(px, py).str() + ", not " + want->str();
                    return false;
                }
            }
        }
        return true;
    });
    EXPECT_TRUE(seen) << wrong << " (frame saved as " << frame.save("square") << ")";
    browser.eval("rule.style.display = ''");
    browser.eval("document.getElementById('probe-x').value = 200;"
                 " document.getElementById('probe-y').value = 100;"
                 " document.getElementById('probe-y').dispatchEvent(new Event('change'))");
    ASSERT_TRUE(browser.waitFor("document.getElementById('probe').textContent.startsWith("
                                "'Pixel (200, 100) ')"));
    EXPECT_EQ(
        text("probe"),
        R"("Pixel (200, 100) from the lower left shows (0, 0, 255). Flat shading: the )"
        R"(triangle takes the colour of its provoking vertex, vertex 3 of the 3 sent between )"
        R"(glBegin and glEnd: blue (0, 0, 255).")");
    EXPECT_NE(browser.eval("document.getElementById('explain').textContent")
                  .find("Centre: (200.5, 100.5) in the window, (0.335, 0.335) in the scene."),
              std::string::npos)
        << browser.eval("document.getElementById('explain').textContent");
    EXPECT_EQ(browser.eval("[...document.querySelectorAll('#rule text')].map(t => t.textContent)"
                           ".includes('viewport')"),
              "true")
        << browser.eval("rule.innerHTML");
}

}  // namespace
