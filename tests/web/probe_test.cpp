// The page's pixel probe: a pixel clicked on the canvas, or given in the two
// fields, shows the colour of the program's own frame there and how it came
// about (the barycentric weights in smooth shading, the provoking vertex in
// flat shading, the background outside), without changing the picture or
// taking the program's keys. And the page's words follow the primitives the
// program sent, not a copy of them.
#include "browser.h"

#include <cmath>
#include <cstdio>
#include <regex>

namespace {

using harness::Rgb;
using harness::Shading;
using web::Browser;
using namespace std::chrono_literals;

// Pixels of the 500 x 500 window, from its lower left. The scene's unit
// square fills the window, so pixel (X, Y) is centred on scene point
// ((X + 0.5) / 500, (Y + 0.5) / 500).
struct Point {
    int x;
    int y;
    const char* what;
};
const Point kPoints[] = {
    {200, 200, "scene point (0.4, 0.4)"},
    {244, 244, "nearest the red corner, yet mostly green and blue"},
    {127, 127, "two pixels in from the red corner"},
    {249, 249, "0.7 pixels inside the long edge"},
    {250, 250, "0.7 pixels outside the long edge"},
    {250, 249, "its centre on the long edge"},
    {124, 300, "just left of the left edge"},
    {60, 440, "far outside"},
};

std::string describe(const Point& p)
{
    return "pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + "), " + p.what;
}

class Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(browser.waitForScene(Shading::Flat, 500, 500, 30s))
            << "; errors: " << browser.problems();
    }
    void TearDown() override { EXPECT_EQ(browser.problems(), "[]") << "errors in the page"; }

    std::string text(const std::string& id)
    {
        return browser.eval("document.getElementById('" + id + "').textContent");
    }
    // Until the probe speaks of pixel (x, y) of a frame drawn since it was asked.
    ::testing::AssertionResult waitForProbe(int x, int y)
    {
        return browser.waitFor("document.getElementById('probe').textContent.startsWith('Pixel (" +
                               std::to_string(x) + ", " + std::to_string(y) + ") ')");
    }
    // The probe's words for pixel p of the frame on screen, `size` pixels
    // square, in shading s, checked against that frame and the scene model.
    void checkProbe(const Point& p, Shading s, int size = 500);
    // Types `value` into the focused field, over what it held.
    void type(int value)
    {
        browser.press("Control+KeyA");
        for (const char digit : std::to_string(value)) {
            browser.press(std::string("Digit") + digit);
        }
    }

    Browser browser;
};

void Probe::checkProbe(const Point& p, Shading s, int size)
{
    SCOPED_TRACE(describe(p) + ", " + harness::name(s) + " shading");
    const std::string words = text("probe");
    const harness::Frame frame = browser.shot();
    ASSERT_EQ(frame.width, size);
    ASSERT_EQ(frame.height, size);
    static const std::regex kPixel(
        R"re("Pixel \((\d+), (\d+)\) from the lower left shows \((\d+), (\d+), (\d+)\)\. (.*)")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(words, m, kPixel)) << words;
    ASSERT_EQ(std::stoi(m[1]), p.x) << words;
    ASSERT_EQ(std::stoi(m[2]), p.y) << words;
    const Rgb shown{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
    const Rgb& drawn = frame.at(p.x, p.y);
    EXPECT_EQ(shown, drawn) << "the probe shows " << shown.str() << ", the frame has "
                            << drawn.str() << " (frame saved as " << frame.save("probed") << ")";

    // What the scene model gives the pixel's centre, in the program's frame
    // too; nothing where the centre lies on an edge.
    const std::string why = m[6];
    const auto model = harness::expectedColour(s, size, size, p.x, p.y, 1e-3);
    if (!model) {
        EXPECT_EQ(why, "Its centre lies on an edge of the triangle: OpenGL draws such a pixel for "
                       "one of the two triangles that could share the edge, so it may be either "
                       "side's.");
        return;
    }
    const Rgb want = *model;
    EXPECT_TRUE(drawn.near(want, harness::kTolerance)) << drawn.str() << " against " << want.str();
    if (want == harness::kBackground) {
        EXPECT_EQ(why, "It lies outside the triangle: the background, the clear colour.");
    } else if (s == Shading::Flat) {
        EXPECT_EQ(why, "Flat shading: the triangle takes the colour of its provoking vertex, "
                       "vertex 3 of the 3 sent between glBegin and glEnd: blue " +
                           harness::kBlue.str() + ".");
    } else {
        static const std::regex kWeights(
            R"re(Smooth shading: the weights of its centre are ([0-9.]+) for the red corner, )re"
            R"re(([0-9.]+) for the green corner and ([0-9.]+) for the blue corner, each the )re"
            R"re(share of the triangle's area opposite that corner, and they give )re"
            R"re(\((\d+), (\d+), (\d+)\)\.)re");
        std::smatch w;
        ASSERT_TRUE(std::regex_match(why, w, kWeights)) << why;
        // The model's colour is each weight times 255, rounded; the weights are
        // shown to three places.
        const double weights[] = {std::stod(w[1]), std::stod(w[2]), std::stod(w[3])};
        const int levels[] = {want.r, want.g, want.b};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(255 * weights[i], levels[i], 0.65) << "weight " << i + 1 << " in " << why;
        }
        EXPECT_NEAR(weights[0] + weights[1] + weights[2], 1.0, 0.0015) << why;
        const Rgb given{std::stoi(w[4]), std::stoi(w[5]), std::stoi(w[6])};
        EXPECT_TRUE(given.near(want, 1)) << given.str() << " against " << want.str();
        EXPECT_TRUE(given.near(shown, harness::kTolerance))
            << "the weights give " << given.str() << ", the frame has " << shown.str();
    }
}

// A click on a pixel, in each shading: the canvas keeps the keyboard, the
// fields show the pixel clicked, and the program's picture and line stay
// as they were.
TEST_F(Probe, ClickShowsThePixelsColourAndWhyInBothShadings)
{
    EXPECT_EQ(text("probe"), "\"\"") << "the probe spoke before it was asked";
    for (const Shading s : {Shading::Flat, Shading::Smooth}) {
        if (s == Shading::Smooth) {
            browser.press("KeyS");
            ASSERT_TRUE(browser.waitForScene(s));
        }
        const std::string line = text("shading");
        for (const Point& p : kPoints) {
            // The canvas's CSS pixels are the window's, with y down from the top.
            browser.command("click " + std::to_string(p.x) + " " + std::to_string(499 - p.y));
            ASSERT_TRUE(waitForProbe(p.x, p.y)) << describe(p) << ": " << text("probe");
            checkProbe(p, s);
            EXPECT_EQ(
                browser.eval("['x', 'y'].map(a => document.getElementById('probe-' + a).value)"),
                "[\"" + std::to_string(p.x) + "\",\"" + std::to_string(p.y) + "\"]");
        }
        EXPECT_EQ(browser.eval("document.activeElement === canvas"), "true");
        EXPECT_TRUE(browser.waitForScene(s));
        EXPECT_EQ(text("shading"), line);
    }
    // Once the program has ended, its last picture can still be probed.
    browser.press("Escape");
    ASSERT_TRUE(browser.waitFor("document.getElementById('status').textContent !== ''"));
    browser.command("click 200 299");
    ASSERT_TRUE(waitForProbe(200, 200)) << text("probe");
    checkProbe(kPoints[0], Shading::Smooth);
}

// The same by keyboard: x and y typed into the fields, then Enter. The digits
// are the fields'; a letter is still the program's, so s switches the shading
// with a field focused, and the probe tells of the new frame at the same pixel.
TEST_F(Probe, FieldsShowThePixelTypedAndLeaveTheProgramItsKeys)
{
    auto typed = [&](const Point& p) {
        browser.eval("document.getElementById('probe-x').focus()");
        type(p.x);
        browser.press("Tab");
        EXPECT_EQ(browser.eval("document.activeElement.id"), "\"probe-y\"");
        type(p.y);
        browser.press("Enter");
        return waitForProbe(p.x, p.y);
    };
    // A screen tall enough to show the fields with the whole canvas.
    browser.command("emulate 1024 1000 1");
    Shading s = Shading::Flat;
    for (int round = 0; round < 2; ++round) {
        for (const Point& p : kPoints) {
            ASSERT_TRUE(typed(p)) << describe(p) << ": " << text("probe");
            checkProbe(p, s);
        }
        // An arrow in the y field steps the pixel up, as it steps the field.
        browser.press("ArrowUp");
        const Point& last = std::end(kPoints)[-1];
        const Point above{last.x, last.y + 1, "a step above the last"};
        ASSERT_TRUE(waitForProbe(above.x, above.y)) << text("probe");
        checkProbe(above, s);
        const Point& inside = kPoints[0];
        ASSERT_TRUE(typed(inside)) << text("probe");
        browser.press("KeyS");
        s = s == Shading::Flat ? Shading::Smooth : Shading::Flat;
        ASSERT_TRUE(browser.waitForScene(s));
        EXPECT_TRUE(browser.waitFor(std::string("document.getElementById('probe').textContent") +
                                    ".includes('" + (s == Shading::Flat ? "Flat" : "Smooth") +
                                    " shading')"))
            << text("probe");
        checkProbe(inside, s);
    }
}

// At 2 device pixels per CSS pixel the window is 1000 x 1000 pixels: a click
// probes the pixel under the pointer, not the CSS pixel's number.
TEST_F(Probe, ClickAtTwoDevicePixelsPerCssPixelProbesThePixelUnderIt)
{
    browser.command("emulate 1024 768 2");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, 1000, 1000));
    browser.press("KeyS");
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth, 1000, 1000));
    browser.command("click 200 250");
    const Point p{400, 499, "CSS pixel (200, 250) from the top left"};
    ASSERT_TRUE(waitForProbe(p.x, p.y)) << text("probe");
    checkProbe(p, Shading::Smooth, 1000);
}

// On a phone, 344 CSS pixels of canvas at 3 device pixels each, a tap in the
// middle of the picture probes the pixel under the finger (its centre on the
// long edge).
TEST_F(Probe, TapOnAPhoneProbesThePixelUnderTheFinger)
{
    if (web::inFirefox()) {
        GTEST_SKIP() << "phones and touch are emulated by Chromium alone";
    }
    browser.command("emulate 360 740 3 phone");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, 1032, 1032, 30s));
    browser.command("tap #canvas");
    const Point middle{516, 515, "the middle of the picture"};
    ASSERT_TRUE(waitForProbe(middle.x, middle.y)) << text("probe");
    checkProbe(middle, Shading::Flat, 1032);
}

// The words come from the primitives the program sent (the layer's report to
// Module.onFrame), so an edited program gets true ones: each case is a frame
// as the layer reports it, with the probe's pixel read from it.
TEST_F(Probe, WordsFollowThePrimitivesTheProgramSent)
{
    // A vertex of the layer's report: scene position and colour.
    auto vertex = [](double x, double y, const char* colour) {
        char json[160];
        std::snprintf(json, sizeof json, "{position: [%g, %g, 0], colour: %s}", x, y, colour);
        return std::string(json);
    };
    // What takes the vertices into the 500 x 500 window, as the program sets
    // it: identity modelview, gluOrtho2D(0, 1, 0, 1), the whole window.
    const std::string view = "matrices: [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1],"
                             " [2,0,0,0, 0,2,0,0, 0,0,-1,0, -1,-1,0,1]], viewport: [0, 0, 500, 500], ";
    const char* red = "[1, 0, 0]";
    const char* green = "[0, 1, 0]";
    const char* blue = "[0, 0, 1]";
    const std::string lowerLeft = vertex(0.25, 0.25, blue) + ", " + vertex(0.75, 0.25, green) +
                                  ", " + vertex(0.25, 0.75, red);
    const std::string upperRight = vertex(0.75, 0.25, red) + ", " + vertex(0.75, 0.75, blue) +
                                   ", " + vertex(0.25, 0.75, green);
    struct Case {
        const char* what;
        std::string primitives;
        int x;  // the probe's pixel
        int y;
        std::string shading;
        std::string probe;
    };
    // Pixel (300, 300), centred on scene point (0.601, 0.601), lies in the
    // upper-right triangle; (200, 200) in the lower-left one.
    const std::string one = view + "pieces: [[[0, 1, 2], 2]], vertices: [" + lowerLeft + "]";
    const Case cases[] = {
        {"the red vertex last", "{mode: 4, flat: true, " + one + "}", 200, 200,
         "Flat shading: the triangle takes the colour of its last vertex, red.",
         "Flat shading: the triangle takes the colour of its provoking vertex, vertex 3 of the 3 "
         "sent between glBegin and glEnd: red (255, 0, 0)."},
        {"two triangles, the pixel in the second",
         "{mode: 4, flat: true, " + view +
             "pieces: [[[0, 1, 2], 2], [[3, 4, 5], 5]], vertices: [" + lowerLeft +
             ", " + upperRight + "]}",
         300, 300,
         "Flat shading: each triangle takes the colour of its last vertex, red and green.",
         "Flat shading: triangle 2 takes the colour of its provoking vertex, vertex 6 of the 6 "
         "sent between glBegin and glEnd: green (0, 255, 0)."},
        {"the red vertex last, smooth", "{mode: 4, flat: false, " + one + "}", 200, 200,
         "Smooth shading: the blue, green and red of the corners blend across the triangle.",
         "Smooth shading: the weights of its centre are 0.396 for the blue corner, 0.302 for "
         "the green corner and 0.302 for the red corner, each the share of the triangle's area "
         "opposite that corner, and they give (77, 77, 101)."},
        {"a line",
         "{mode: 1, flat: true, " + view + "pieces: [[[0, 1], 1]], vertices: [" +
             vertex(0.25, 0.401, red) +
             ", " + vertex(0.75, 0.401, green) + "]}",
         200, 200, "Flat shading: each primitive takes the colour of its provoking vertex.",
         "It lies in no triangle; the probe does not follow lines and points."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string x = std::to_string(c.x);
        const std::string y = std::to_string(c.y);
        const std::string frame = "[" + c.primitives + "]";
        browser.eval("Module.onFrame(" + frame + ")");
        EXPECT_EQ(text("shading"), "\"" + c.shading + "\"");
        EXPECT_EQ(browser.eval("probeWords(" + frame + ", {x: " + x + ", y: " + y +
                               ", colour: [1, 2, 3]})"),
                  "\"Pixel (" + x + ", " + y + ") from the lower left shows (1, 2, 3). " + c.probe +
                      "\"");
    }
}

}  // namespace
