// The page's pixel probe: a pixel of the 500 x 500 window the program asked
// for (the lesson's pixels, the same colour at every density), clicked,
// tapped or dragged to on the canvas or given in the two fields, shows the
// colour the program draws there and how it came about (the barycentric
// weights in smooth shading, the provoking vertex in flat shading, the
// background outside), in words, in the lesson's steps beside the picture
// and drawn over the picture, without changing the picture or taking the
// program's keys; a value that is no pixel of the window is refused. And
// the page's words follow what the program drew, not a copy of it.
#include "browser.h"
#include "lesson.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <regex>
#include <sstream>

namespace {

using harness::Rgb;
using harness::Shading;
using web::Browser;
using namespace std::chrono_literals;

// The probe's words for a centre on an edge, after "Its centre lies on an
// edge of triangle N": OpenGL decides such a pixel only where two triangles
// share the edge, both its endpoints, and then gives it to exactly one.
constexpr const char* kEdgeAlone =
    " that no triangle shares: OpenGL asks nothing of such a pixel; the renderer chooses.";
constexpr const char* kEdgeShared = ": OpenGL draws such a pixel for exactly one of the two.";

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

// A number as the probe's steps give what the program gave OpenGL: to three
// places, without trailing zeros, a whole one with ".0".
std::string given(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    return s.back() == '.' ? s + "0" : s;
}

std::string describe(const Point& p)
{
    return "pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + "), " + p.what;
}

// The probe's words: "Pixel (X, Y) from the lower left shows (R, G, B). WHY",
// and where the screen shows the window at another size " On screen the
// picture is W × H device pixels, not 500 × 500: device pixel (DX, DY),
// under this pixel's centre, shows (R, G, B)."
const std::regex kProbeWords(
    R"re("Pixel \((\d+), (\d+)\) from the lower left shows \((\d+), (\d+), (\d+)\)\. (.*?))re"
    R"re((?: On screen the picture is (\d+) × (\d+) device pixels, not (\d+) × (\d+): device )re"
    R"re(pixel \((\d+), (\d+)\), under this pixel's centre, shows \((\d+), (\d+), (\d+)\)\.)?")re");

class Probe : public ::testing::Test {
protected:
    // The probe's drawing hidden, as its checkbox hides it, so that the
    // canvas's shots are the program's frames (a test of its own shows it).
    void SetUp() override
    {
        ASSERT_TRUE(browser.waitForScene(Shading::Flat, 500, 500, 30s))
            << "; errors: " << browser.problems();
        browser.eval("rule.style.display = 'none'");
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
    // The probe's words for pixel p of the 500 x 500 window, on a canvas of
    // `size` device pixels square, in shading s, checked against the frame on
    // screen and the scene model.
    void checkProbe(const Point& p, Shading s, int size = 500);
    // Types `value` into the focused field, over what it held: digits,
    // letters, a sign, a point or a space, as a keyboard types them.
    void type(const std::string& value)
    {
        browser.press("Control+KeyA");
        browser.press("Backspace");
        for (const char c : value) {
            const std::string key = c == '-'   ? "Minus"
                                    : c == '.' ? "Period"
                                    : c == ' ' ? "Space"
                                    : c == '+' ? "Shift+Equal"
                                    : std::isalpha(static_cast<unsigned char>(c)) != 0
                                        ? std::string("Key") + static_cast<char>(std::toupper(c))
                                        : std::string("Digit") + c;
            browser.press(key);
        }
    }
    void type(int value) { type(std::to_string(value)); }
    // Types pixel (x, y) into the fields, emptied first (a field whose value
    // comes back as it was has no change to tell), and Enter.
    void typePixel(int x, int y)
    {
        browser.eval("['x', 'y'].forEach(a => document.getElementById('probe-' + a).value = '');"
                     " document.getElementById('probe-x').focus()");
        type(x);
        browser.press("Tab");
        EXPECT_EQ(browser.eval("document.activeElement.id"), "\"probe-y\"");
        type(y);
        browser.press("Enter");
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
    std::smatch m;
    ASSERT_TRUE(std::regex_match(words, m, kProbeWords)) << words;
    ASSERT_EQ(std::stoi(m[1]), p.x) << words;
    ASSERT_EQ(std::stoi(m[2]), p.y) << words;
    const Rgb shown{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
    // Where the screen shows the window at another size, the words name the
    // device pixel under the pixel's centre, and its colour, in a sentence
    // of their own; the colour quoted is the window's pixel's.
    EXPECT_EQ(m[7].matched, size != 500) << words;
    const int dx = static_cast<int>((p.x + 0.5) * size / 500);
    const int dy = static_cast<int>((p.y + 0.5) * size / 500);
    if (m[7].matched) {
        EXPECT_EQ(m[7].str() + " " + m[8].str() + " " + m[9].str() + " " + m[10].str() + " " +
                      m[11].str() + " " + m[12].str(),
                  std::to_string(size) + " " + std::to_string(size) + " 500 500 " +
                      std::to_string(dx) + " " + std::to_string(dy))
            << words;
        const Rgb onScreen{std::stoi(m[13]), std::stoi(m[14]), std::stoi(m[15])};
        EXPECT_EQ(onScreen, frame.at(dx, dy))
            << "the words' device pixel shows " << onScreen.str() << ", the screen "
            << frame.at(dx, dy).str() << " (frame saved as " << frame.save("probed") << ")";
    } else {
        EXPECT_EQ(shown, frame.at(p.x, p.y))
            << "the probe shows " << shown.str() << ", the frame has " << frame.at(p.x, p.y).str()
            << " (frame saved as " << frame.save("probed") << ")";
    }
    const Rgb& drawn = shown;

    // What the scene model gives the pixel's centre, in the program's frame
    // too; nothing where the centre lies on an edge.
    const std::string why = m[6];
    const auto model = harness::expectedColour(s, 500, 500, p.x, p.y, 1e-3);
    if (!model) {
        EXPECT_EQ(why, std::string("Its centre lies on an edge of the triangle") + kEdgeAlone);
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
            browser.press(harness::kShadingKey);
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
    browser.press(harness::kQuitKey);
    ASSERT_TRUE(browser.waitFor("document.getElementById('status').textContent !== ''"));
    browser.command("click 200 299");
    ASSERT_TRUE(waitForProbe(200, 200)) << text("probe");
    checkProbe(kPoints[0], Shading::Smooth);
}

// The same by keyboard: x and y typed into the fields, then Enter, and the
// arrows. The keys typed there are the fields' (an s does nothing there);
// the probe tells of each new frame at the same pixel, as s on the canvas
// switches the shading.
TEST_F(Probe, FieldsShowThePixelTypedAndLeaveTheProgramItsKeys)
{
    // A screen tall enough to show the fields with the whole canvas.
    browser.command("emulate 1024 1000 1");
    Shading s = Shading::Flat;
    for (int round = 0; round < 2; ++round) {
        for (const Point& p : kPoints) {
            typePixel(p.x, p.y);
            ASSERT_TRUE(waitForProbe(p.x, p.y)) << describe(p) << ": " << text("probe");
            checkProbe(p, s);
        }
        // An arrow in the y field steps the pixel up, as it steps the field.
        browser.press("ArrowUp");
        const Point& last = std::end(kPoints)[-1];
        const Point above{last.x, last.y + 1, "a step above the last"};
        ASSERT_TRUE(waitForProbe(above.x, above.y)) << text("probe");
        checkProbe(above, s);
        const Point& inside = kPoints[0];
        typePixel(inside.x, inside.y);
        ASSERT_TRUE(waitForProbe(inside.x, inside.y)) << text("probe");
        // The field's s, not the program's: it goes into the field, and out.
        browser.press(harness::kShadingKey);
        EXPECT_EQ(browser.eval("document.getElementById('probe-y').value"),
                  "\"" + std::to_string(inside.y) + "s\"");
        browser.press("Backspace");
        browser.eval("canvas.focus({preventScroll: true})");
        browser.press(harness::kShadingKey);
        s = s == Shading::Flat ? Shading::Smooth : Shading::Flat;
        ASSERT_TRUE(browser.waitForScene(s)) << "after an s in the field and one on the canvas";
        EXPECT_TRUE(browser.waitFor(std::string("document.getElementById('probe').textContent") +
                                    ".includes('" + (s == Shading::Flat ? "Flat" : "Smooth") +
                                    " shading')"))
            << text("probe");
        checkProbe(inside, s);
    }
}

// A value that is no pixel of the window (outside it, or no whole number:
// empty when Enter gives the pixel, letters, a sign, an exponent, a decimal
// point) is refused in words, in both browsers, its field marked invalid,
// and nothing probed, not taken as the nearest pixel in silence; the range
// is shown beside the fields. A refusal leaves nothing of the pixel probed
// before: its words, its steps and its drawing go. The next good value is
// probed, and the marks go.
TEST_F(Probe, ValuesThatAreNoPixelOfTheWindowAreRefusedInWords)
{
    browser.command("emulate 1024 1000 1");
    EXPECT_EQ(text("probe-range"), "\"(x from 0 to 499, y from 0 to 499)\"");
    const struct {
        const char* x;
        const char* y;
        const char* refused;
    } cases[] = {
        {"900", "200", "x must be a whole number from 0 to 499, not 900"},
        {"200", "500", "y must be a whole number from 0 to 499, not 500"},
        {"-1", "2.5",
         "x must be a whole number from 0 to 499, not -1, and y must be a whole "
         "number from 0 to 499, not 2.5"},
        {"", "200", "x must be a whole number from 0 to 499"},
        {"abc", "200", "x must be a whole number from 0 to 499, not abc"},
        {"1e2", "200", "x must be a whole number from 0 to 499, not 1e2"},
        {"+5", "7", "x must be a whole number from 0 to 499, not +5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.x) + ", " + c.y);
        typePixel(200, 200);
        ASSERT_TRUE(waitForProbe(200, 200)) << text("probe");
        browser.eval("document.getElementById('probe-x').focus()");
        type(c.x);
        browser.press("Tab");
        type(c.y);
        browser.press("Enter");
        ASSERT_TRUE(browser.waitFor("document.getElementById('probe-error').textContent !== ''"));
        EXPECT_EQ(text("probe-error"), std::string("\"Not probed: ") + c.refused + ".\"");
        EXPECT_EQ(browser.eval("['x', 'y'].map(a => document.getElementById('probe-' + a)"
                               ".getAttribute('aria-invalid'))"),
                  std::string("[") + (std::strstr(c.refused, "x must") ? "\"true\"" : "null") +
                      "," + (std::strstr(c.refused, "y must") ? "\"true\"" : "null") + "]");
        EXPECT_EQ(browser.eval("[document.getElementById('probe').textContent,"
                               " document.getElementById('explain').hidden,"
                               " rule.getAttribute('width'), rule.childElementCount]"),
                  "[\"\",true,\"0\",0]")
            << "the pixel probed before is still said or drawn";
    }
    typePixel(200, 200);
    ASSERT_TRUE(waitForProbe(200, 200)) << text("probe");
    EXPECT_EQ(browser.eval("[document.getElementById('probe-error').textContent,"
                           " document.querySelectorAll('[aria-invalid]').length]"),
              "[\"\",0]");
}

// Values typed and left ungiven, with nothing probed, are no fields' values
// once the page is loaded again: a browser that restores a form's fields
// would show a pixel nothing was said of.
TEST_F(Probe, AReloadLeavesTheFieldsEmpty)
{
    browser.eval("document.getElementById('probe-x').focus()");
    type("123");
    browser.press("Tab");
    type("45");
    EXPECT_EQ(browser.eval("document.getElementById('probe-x').value"), "\"123\"");
    browser.command("clickon #rule-on");  // the drawing hidden, which a reload shows again
    browser.command("reload");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, 500, 500, 30s));
    EXPECT_EQ(browser.eval("[...document.querySelectorAll('input')].map(i => i.type == 'checkbox' ?"
                           " i.checked : i.id + '=' + i.value)"),
              R"(["window-w=500","window-h=500","probe-x=","probe-y=",true])");
    EXPECT_EQ(text("probe"), "\"\"");
}

// Typed in, every pixel the lesson quotes of the program as committed gives
// the lesson's colour (within a level), at 1, 1.5, 2 and 3 device pixels per
// CSS pixel: the fields count the lesson's pixels, whatever the canvas's.
TEST_F(Probe, TheLessonsQuotedPixelsGiveItsColoursAtEveryDensity)
{
    std::vector<web::QuotedPixel> quoted;
    for (const auto& q : web::quotedPixels(web::readLesson())) {
        if (q.program.empty()) {
            quoted.push_back(q);
        }
    }
    ASSERT_GE(quoted.size(), 2U) << "the lesson quotes hardly a pixel";
    static const std::regex kShows(R"re(shows \((\d+), (\d+), (\d+)\)\.)re");
    for (const double scale : {1.0, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE("at " + std::to_string(scale) + " device pixels per CSS pixel");
        // Loaded anew at the density: Chromium's emulation tells a page that
        // is already emulated no change of density.
        browser.command("emulate 1024 1000 " + std::to_string(scale));
        browser.command("reload");
        const int pixels = static_cast<int>(500 * scale);
        ASSERT_TRUE(browser.waitFor("canvas.width === " + std::to_string(pixels), 30s))
            << browser.eval("[canvas.width, devicePixelRatio]");
        browser.eval("rule.style.display = 'none'");
        for (const Shading s : {Shading::Flat, Shading::Smooth}) {
            browser.eval("canvas.focus({preventScroll: true})");
            if (browser.eval("document.getElementById('shading').textContent.startsWith('" +
                             std::string(s == Shading::Flat ? "Flat" : "Smooth") + "')") !=
                "true") {
                browser.press(harness::kShadingKey);
            }
            ASSERT_TRUE(browser.waitForScene(s, pixels, pixels));
            for (const auto& q : quoted) {
                if (q.shading != s) {
                    continue;
                }
                SCOPED_TRACE("pixel (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ")");
                browser.eval("document.getElementById('probe').textContent = ''");
                typePixel(q.x, q.y);
                ASSERT_TRUE(waitForProbe(q.x, q.y)) << text("probe");
                const std::string words = text("probe");
                std::smatch m;
                ASSERT_TRUE(std::regex_search(words, m, kShows)) << words;
                EXPECT_TRUE(
                    Rgb({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])}).near(q.drawn, 1))
                    << words << "; the lesson says " << q.drawn.str();
            }
        }
    }
}

// At the probed pixel the page draws over the picture, never into the
// program's frame: in smooth shading the three small triangles the pixel's
// centre makes with the corners, each labelled with the weight of the
// corner it is opposite, the weights the words give; in flat shading the
// provoking vertex; outside the triangle the word. The canvas under it keeps
// the program's frame, pixel for pixel, and the checkbox hides the drawing.
TEST_F(Probe, TheRuleIsDrawnOverThePictureAndTheFrameUnderItIsTheProgramsOwn)
{
    // The drawing hidden by its checkbox, and shown once the frame is shot.
    browser.eval("rule.style.display = ''");
    browser.command("clickon #rule-on");
    const std::string labels =
        "[...document.querySelectorAll('#rule text')].map(t => t.textContent)";
    for (const Shading s : {Shading::Flat, Shading::Smooth}) {
        SCOPED_TRACE(harness::name(s));
        if (s == Shading::Smooth) {
            browser.eval("canvas.focus()");  // from the checkbox
            browser.press(harness::kShadingKey);
        }
        ASSERT_TRUE(browser.waitForScene(s));
        const harness::Frame before = browser.shot();
        browser.command("clickon #rule-on");
        browser.command("click 200 299");
        ASSERT_TRUE(waitForProbe(200, 200)) << text("probe");
        ASSERT_TRUE(browser.waitFor("document.querySelectorAll('#rule circle').length > 0"));
        if (s == Shading::Flat) {
            EXPECT_EQ(browser.eval(labels), R"(["provoking vertex 3"])");
        } else {
            EXPECT_EQ(browser.eval(labels), R"(["red 0.396","green 0.302","blue 0.302"])");
            EXPECT_NE(text("probe").find("0.396 for the red corner, 0.302 for the green corner and "
                                         "0.302 for the blue corner"),
                      std::string::npos)
                << text("probe");
            EXPECT_EQ(browser.eval("document.querySelectorAll('#rule > polygon').length"), "3")
                << "the three small triangles' fills";
        }
        EXPECT_FALSE(browser.shot() == before) << "nothing is drawn over the picture";
        browser.command("clickon #rule-on");
        EXPECT_EQ(browser.eval("getComputedStyle(rule).display"), "\"none\"");
        const harness::Frame under = browser.shot();
        EXPECT_TRUE(under == before) << "the program's frame changed under the drawing (saved as "
                                     << under.save("under") << ")";
    }
    browser.command("clickon #rule-on");
    browser.command("click 60 59");
    ASSERT_TRUE(waitForProbe(60, 440)) << text("probe");
    EXPECT_TRUE(browser.waitFor("document.querySelector('#rule text') &&"
                                " document.querySelector('#rule text').textContent ==="
                                " 'outside the triangle'"))
        << browser.eval(labels);
}

// A pointer held down and dragged across the picture: the drawing and the
// steps beside the picture, their numbers, follow it frame by frame, and the
// words for screen readers are said once, of the pixel where it is let go.
// With the mouse, and in Chromium with a finger.
TEST_F(Probe, ADragIsFollowedAndSaidOnceWhereItEnds)
{
    browser.eval("rule.style.display = ''");
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    const std::string record =
        "window.said = [document.getElementById('probe').textContent];"
        " window.drawn = new Set(); window.steps = new Set(); new MutationObserver(() => {"
        " const p = document.getElementById('probe').textContent;"
        " if (p !== said[said.length - 1]) said.push(p);"
        " steps.add(document.getElementById('explain').textContent);"
        " drawn.add(document.getElementById('rule').innerHTML); })"
        ".observe(document.getElementById('side').parentNode, {subtree: true, childList: true,"
        " characterData: true})";
    for (const bool touch : {false, true}) {
        if (touch) {
            if (web::inFirefox()) {
                break;  // touch is emulated by Chromium alone
            }
            browser.command("emulate 360 740 1 phone");
            ASSERT_TRUE(browser.waitFor("canvas.width === 344", 30s));
            browser.eval("rule.style.display = ''");
        }
        SCOPED_TRACE(touch ? "a finger" : "the mouse");
        browser.eval(record);
        browser.command(std::string(touch ? "touchdrag" : "drag") + " 150 330 250 250 10");
        const int size = touch ? 344 : 500;
        const int x = 250 * 500 / size;
        const int y = 499 - 250 * 500 / size;
        ASSERT_TRUE(waitForProbe(x, y)) << text("probe");
        browser.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
        EXPECT_EQ(browser.eval("said.length"), "2") << browser.eval("said");
        EXPECT_GE(std::stoi(browser.eval("drawn.size")), 5) << "the drawing did not follow";
        EXPECT_GE(std::stoi(browser.eval("steps.size")), 5) << "the steps did not follow";
        EXPECT_EQ(browser.eval("['x', 'y'].map(a => document.getElementById('probe-' + a).value)"),
                  "[\"" + std::to_string(x) + "\",\"" + std::to_string(y) + "\"]");
    }
}

// At 2 device pixels per CSS pixel the canvas is 1000 x 1000 device pixels:
// a click probes the window's pixel under the pointer, and names the device
// pixel read.
TEST_F(Probe, ClickAtTwoDevicePixelsPerCssPixelProbesThePixelUnderIt)
{
    browser.command("emulate 1024 768 2");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, 1000, 1000));
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth, 1000, 1000));
    browser.command("click 200 250");
    const Point p{200, 249, "CSS pixel (200, 250) from the top left"};
    ASSERT_TRUE(waitForProbe(p.x, p.y)) << text("probe");
    checkProbe(p, Shading::Smooth, 1000);
}

// On a phone, 344 CSS pixels of canvas at 3 device pixels each, a tap in the
// middle of the picture probes the window's pixel under the finger (its
// centre on the long edge).
TEST_F(Probe, TapOnAPhoneProbesThePixelUnderTheFinger)
{
    if (web::inFirefox()) {
        GTEST_SKIP() << "phones and touch are emulated by Chromium alone";
    }
    browser.command("emulate 360 740 3 phone");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, 1032, 1032, 30s));
    browser.eval("rule.style.display = 'none'");
    browser.command("tap #canvas");
    const Point middle{250, 249, "the middle of the picture"};
    ASSERT_TRUE(waitForProbe(middle.x, middle.y)) << text("probe");
    checkProbe(middle, Shading::Flat, 1032);
}

// The words come from what the program drew (the primitives of the layer's
// report to Module.onFrame), so an edited program gets true ones: each case
// is a frame as the layer reports it, with the probe's pixel read from it.
// A vertex that makes no primitive (a fourth after GL_TRIANGLES' three) and
// a triangle that draws no pixel (of no area) are described as nothing
// drawn: their colours are no colours of the picture.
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
    const std::string view =
        "matrices: [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1],"
        " [2,0,0,0, 0,2,0,0, 0,0,-1,0, -1,-1,0,1]], viewport: [0, 0, 500, 500], ";
    const char* red = "[1, 0, 0]";
    const char* green = "[0, 1, 0]";
    const char* blue = "[0, 0, 1]";
    const std::string lowerLeft = vertex(0.25, 0.25, blue) + ", " + vertex(0.75, 0.25, green) +
                                  ", " + vertex(0.25, 0.75, red);
    const std::string upperRight = vertex(0.75, 0.25, red) + ", " + vertex(0.75, 0.75, blue) +
                                   ", " + vertex(0.25, 0.75, green);
    const char* yellow = "[1, 1, 0]";
    // The program's triangle as committed, and a yellow fourth vertex.
    const std::string committed = vertex(0.25, 0.25, red) + ", " + vertex(0.75, 0.25, green) +
                                  ", " + vertex(0.25, 0.75, blue);
    const std::string fourth = view + "pieces: [[[0, 1, 2], 2]], vertices: [" + committed + ", " +
                               vertex(0.75, 0.75, yellow) + "]";
    struct Case {
        const char* what;
        std::string primitives;
        int x;  // the probe's pixel
        int y;
        std::string shading;
        std::string probe;
        std::string view;  // the canvas's description
    };
    // Pixel (300, 300), centred on scene point (0.601, 0.601), lies in the
    // upper-right triangle; (200, 200) in the lower-left one.
    const std::string one = view + "pieces: [[[0, 1, 2], 2]], vertices: [" + lowerLeft + "]";
    const Case cases[] = {
        {"the red vertex last", "{mode: 4, flat: true, " + one + "}", 200, 200,
         "Flat shading: the triangle takes the colour of its last vertex, red.",
         "Flat shading: the triangle takes the colour of its provoking vertex, vertex 3 of the 3 "
         "sent between glBegin and glEnd: red (255, 0, 0).",
         "The triangle in flat shading, all red."},
        {"two triangles, the pixel in the second",
         "{mode: 4, flat: true, " + view + "pieces: [[[0, 1, 2], 2], [[3, 4, 5], 5]], vertices: [" +
             lowerLeft + ", " + upperRight + "]}",
         300, 300,
         "Flat shading: each triangle takes the colour of its last vertex, red and green.",
         "Flat shading: triangle 2 takes the colour of its provoking vertex, vertex 6 of the 6 "
         "sent between glBegin and glEnd: green (0, 255, 0).",
         "The picture in flat shading, red and green."},
        {"the red vertex last, smooth", "{mode: 4, flat: false, " + one + "}", 200, 200,
         "Smooth shading: the blue, green and red of the corners blend across the triangle.",
         "Smooth shading: the weights of its centre are 0.396 for the blue corner, 0.302 for "
         "the green corner and 0.302 for the red corner, each the share of the triangle's area "
         "opposite that corner, and they give (77, 77, 101).",
         "The triangle in smooth shading, its blue, green and red corners blending across it."},
        {"a line",
         "{mode: 1, flat: true, " + view + "pieces: [[[0, 1], 1]], vertices: [" +
             vertex(0.25, 0.401, red) + ", " + vertex(0.75, 0.401, green) + "]}",
         200, 200, "Flat shading: each primitive takes the colour of its provoking vertex.",
         "It lies in no triangle; the probe does not follow lines and points.",
         "The picture in flat shading, all green."},
        {"a fourth vertex, which GL_TRIANGLES leaves out", "{mode: 4, flat: true, " + fourth + "}",
         200, 200, "Flat shading: the triangle takes the colour of its last vertex, blue.",
         "Flat shading: the triangle takes the colour of its provoking vertex, vertex 3 of the 4 "
         "sent between glBegin and glEnd: blue (0, 0, 255).",
         "The triangle in flat shading, all blue."},
        {"a fourth vertex, smooth", "{mode: 4, flat: false, " + fourth + "}", 200, 200,
         "Smooth shading: the red, green and blue of the corners blend across the triangle.",
         "Smooth shading: the weights of its centre are 0.396 for the red corner, 0.302 for the "
         "green corner and 0.302 for the blue corner, each the share of the triangle's area "
         "opposite that corner, and they give (101, 77, 77).",
         "The triangle in smooth shading, its red, green and blue corners blending across it."},
        {"a yellow triangle of no area after the triangle",
         "{mode: 4, flat: true, " + view + "pieces: [[[0, 1, 2], 2], [[3, 4, 5], 5]], vertices: [" +
             committed + ", " + vertex(0.25, 0.25, yellow) + ", " + vertex(0.5, 0.5, yellow) +
             ", " + vertex(0.75, 0.75, yellow) + "]}",
         200, 200, "Flat shading: the triangle takes the colour of its last vertex, blue.",
         "Flat shading: triangle 1 takes the colour of its provoking vertex, vertex 3 of the 6 "
         "sent between glBegin and glEnd: blue (0, 0, 255).",
         "The triangle in flat shading, all blue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string x = std::to_string(c.x);
        const std::string y = std::to_string(c.y);
        const std::string frame = "[" + c.primitives + "]";
        browser.eval("Module.onFrame(" + frame + ")");
        EXPECT_EQ(text("shading"), "\"" + c.shading + "\"");
        EXPECT_EQ(text("view"), "\"" + c.view + "\"");
        EXPECT_EQ(browser.eval("probeWords(" + frame + ", {x: " + x + ", y: " + y +
                               ", colour: [1, 2, 3]})"),
                  "\"Pixel (" + x + ", " + y + ") from the lower left shows (1, 2, 3). " + c.probe +
                      "\"");
    }
}

// Gives pixel (x, y) to the probe's fields, as Tab or Enter gives it.
void give(Browser& browser, int x, int y)
{
    browser.eval("document.getElementById('probe-x').value = " + std::to_string(x) +
                 "; document.getElementById('probe-y').value = " + std::to_string(y) +
                 "; document.getElementById('probe-y').dispatchEvent(new Event('change'))");
}
std::string probeSays(int x, int y)
{
    return "document.getElementById('probe').textContent.startsWith('Pixel (" + std::to_string(x) +
           ", " + std::to_string(y) + ") ')";
}
// The colour the probe's words quote first: the pixel's ("shows (R, G, B).").
std::optional<Rgb> quotedColour(const std::string& words)
{
    static const std::regex kShows(R"re(shows \((\d+), (\d+), (\d+)\)\.)re");
    std::smatch m;
    if (!std::regex_search(words, m, kShows)) {
        return std::nullopt;
    }
    return Rgb{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

// The colour the probe quotes is the one the program draws in the 500 x 500
// window it asked for, at every density: at 1.25, 1.5, 2 and 3 device pixels
// per CSS pixel exactly the colour it quotes at 1, where each of the
// window's pixels is a device pixel of the canvas, as the screen shows it
// there. Where the canvas is another size than the window, the words name
// the device pixel under the pixel's centre, with the colour the screen
// shows there. Chromium's densities are emulated; Firefox starts at each (a
// fresh browser each), as on a screen of that scale, where the canvas may
// also be smaller than the window.
TEST(ProbeDensity, APixelsColourIsTheWindowsAtEveryDensity)
{
    const Point points[] = {{200, 200, "the lesson's worked pixel"},
                            {180, 180, "a level off the nearest with Mesa 22"},
                            {244, 244, "nearest the red corner"},
                            {300, 150, "right of the middle, under the long edge"}};
    static const std::regex kOnScreen(
        R"re(On screen the picture is (\d+) × (\d+) device pixels, not 500 × 500: device pixel )re"
        R"re(\((\d+), (\d+)\), under this pixel's centre, shows \((\d+), (\d+), (\d+)\)\.)re");
    std::optional<Browser> chromium;
    std::vector<Rgb> atOne;
    std::ostringstream seen;
    for (const double density : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        std::ostringstream given;
        given << density;
        SCOPED_TRACE("at " + given.str() + " device pixels per CSS pixel");
        std::optional<Browser> firefox;
        if (web::inFirefox()) {
            setenv("WEB_DENSITY", given.str().c_str(), 1);  // read by the driver as it starts
            firefox.emplace();
            unsetenv("WEB_DENSITY");
        } else if (!chromium) {
            chromium.emplace();
        }
        Browser& browser = firefox ? *firefox : *chromium;
        if (!firefox) {
            browser.command("emulate 1024 1000 " + given.str());
            browser.command("reload");
        }
        ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
        ASSERT_TRUE(browser.waitFor("Math.abs(devicePixelRatio - " + given.str() + ") < 1e-6"));
        browser.eval("rule.style.display = 'none'; canvas.focus({preventScroll: true})");
        browser.press(harness::kShadingKey);
        // The canvas fitted to its room, on the density's device pixels, and
        // showing the smooth frame.
        ASSERT_TRUE(
            browser.waitFor("document.getElementById('shading').textContent.startsWith('Smooth') &&"
                            " canvas.width === Math.round(canvas.getBoundingClientRect().width * "
                            "devicePixelRatio)"));
        const int pixels = std::stoi(browser.eval("canvas.width"));
        harness::Frame screen;
        ASSERT_TRUE(harness::waitUntil([&] {
            screen = browser.screenShot();
            return screen.width == pixels && !harness::sceneMismatch(screen, Shading::Smooth);
        })) << harness::matchesScene(screen, Shading::Smooth).message();
        seen << "at " << given.str() << ", a canvas of " << pixels << " device pixels:";
        for (size_t i = 0; i < std::size(points); ++i) {
            const Point& p = points[i];
            SCOPED_TRACE(describe(p));
            give(browser, p.x, p.y);
            ASSERT_TRUE(browser.waitFor(probeSays(p.x, p.y)));
            const std::string words = browser.eval("document.getElementById('probe').textContent");
            const auto colour = quotedColour(words);
            ASSERT_TRUE(colour) << words;
            seen << " (" << p.x << ", " << p.y << ") " << colour->str();
            if (density == 1.0) {
                atOne.push_back(*colour);
                EXPECT_EQ(*colour, screen.at(p.x, p.y))
                    << "the probe quotes another colour than the screen shows (frame saved as "
                    << screen.save("density") << ")";
            } else {
                EXPECT_EQ(*colour, atOne[i])
                    << "at 1 device pixel per CSS pixel the probe quoted " << atOne[i].str();
            }
            std::smatch m;
            EXPECT_EQ(std::regex_search(words, m, kOnScreen), pixels != 500) << words;
            if (!m.empty()) {
                const int dx = static_cast<int>((p.x + 0.5) * pixels / 500);
                const int dy = static_cast<int>((p.y + 0.5) * pixels / 500);
                EXPECT_EQ(m[1].str() + " " + m[2].str() + " " + m[3].str() + " " + m[4].str(),
                          std::to_string(pixels) + " " + std::to_string(pixels) + " " +
                              std::to_string(dx) + " " + std::to_string(dy))
                    << words;
                const Rgb onScreen{std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7])};
                EXPECT_EQ(onScreen, screen.at(dx, dy))
                    << "the words' device pixel shows " << onScreen.str() << " (frame saved as "
                    << screen.save("density") << ")";
                seen << ", on screen " << onScreen.str();
            }
        }
        seen << "\n";
        EXPECT_EQ(browser.problems(), "[]");
    }
    std::cout << seen.str();
}

// Beside the picture the probe fills in the lesson's steps for the pixel:
// its centre in the window and in the scene, each corner's weight as the
// centre's distance from the opposite edge over the corner's, with the
// corner's own distance from the centre beside it (and, where the nearest
// corner is not the heaviest, a line that says so), the sum, the colour the
// weights give, 255 times each channel and the levels drawn; in flat
// shading the provoking vertex, outside the background. On a 1440 x 900
// screen the steps stay in view beside the picture, whole, wherever the
// lesson is read.
TEST_F(Probe, TheLessonsStepsForThePixelStayBesideThePicture)
{
    browser.command("emulate 1440 900 1");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat));
    const std::string steps = "[...document.querySelectorAll('#explain li')].map(l => "
                              "l.textContent.replace(/\\s+/g, ' '))";
    give(browser, 200, 200);
    ASSERT_TRUE(browser.waitFor(probeSays(200, 200)));
    EXPECT_EQ(
        browser.eval(steps),
        R"(["Centre: (200.5, 200.5) in the window, (0.401, 0.401) in the scene.",)"
        R"("Flat shading: the triangle takes the colour of its provoking vertex, vertex 3 of )"
        R"(the 3 sent between glBegin and glEnd: blue (0.0, 0.0, 1.0).",)"
        R"("In 8 bits: 255 × (0.0, 0.0, 1.0) = (0.00, 0.00, 255.00), nearest (0, 0, 255); )"
        R"(drawn (0, 0, 255)."])");
    give(browser, 60, 440);
    ASSERT_TRUE(browser.waitFor(probeSays(60, 440)));
    const std::string outside = browser.eval(steps);
    // The clear colour's steps, as the page writes its numbers: the grey as
    // given (to three places), 255 times it to two, and the levels.
    char grey[200];
    const double g = harness::kClearGrey;
    std::snprintf(grey, sizeof grey,
                  "It lies outside the triangle.\",\"The background: the clear colour (%s, %s, "
                  "%s).\",\"In 8 bits: 255 × (%s, %s, %s) = (%.2f, %.2f, %.2f), nearest ",
                  given(g).c_str(), given(g).c_str(), given(g).c_str(), given(g).c_str(),
                  given(g).c_str(), given(g).c_str(), 255 * g, 255 * g, 255 * g);
    const std::string bits = std::string(grey) + harness::kBackground.str() + "; drawn " +
                             harness::kBackground.str() + ".\"";
    EXPECT_NE(outside.find(bits), std::string::npos) << outside << "\nshould hold " << bits;

    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    // The lesson's two worked pixels of smooth shading, the second nearest
    // the red corner, yet mostly green and blue.
    const struct {
        int x, y;
        const char* rows;
        const char* colour;
        const char* bits;
        bool nearestNotHeaviest;
    } pixels[] = {
        {200, 200,
         R"(["corner","red","green","blue"],["from the centre","0.214","0.380","0.380"],)"
         R"(["centre to edge","0.1400","0.1510","0.1510"],["corner to edge","0.3536","0.5000",)"
         R"("0.5000"],["weight, sum 1.000","0.396","0.302","0.302"])",
         "Colour: 0.396 × (1.0, 0.0, 0.0) + 0.302 × (0.0, 1.0, 0.0) + 0.302 × (0.0, 0.0, 1.0) = "
         "(0.396, 0.302, 0.302).",
         "In 8 bits: 255 × (0.396, 0.302, 0.302) = (100.98, 77.01, 77.01), nearest (101, 77, 77)",
         false},
        {244, 244,
         R"(["corner","red","green","blue"],["from the centre","0.338","0.354","0.354"],)"
         R"(["centre to edge","0.0156","0.2390","0.2390"],["corner to edge","0.3536","0.5000",)"
         R"("0.5000"],["weight, sum 1.000","0.044","0.478","0.478"])",
         "Colour: 0.044 × (1.0, 0.0, 0.0) + 0.478 × (0.0, 1.0, 0.0) + 0.478 × (0.0, 0.0, 1.0) = "
         "(0.044, 0.478, 0.478).",
         "In 8 bits: 255 × (0.044, 0.478, 0.478) = (11.22, 121.89, 121.89), nearest (11, 122, 122)",
         true},
    };
    const std::string inView =
        "(() => { const e = document.getElementById('explain').getBoundingClientRect();"
        " const c = canvas.getBoundingClientRect();"
        " const x = document.getElementById('explain');"
        " return [e.top >= c.bottom, e.left < c.right, e.top >= 0, e.bottom <= innerHeight,"
        " x.scrollHeight <= x.clientHeight]; })()";
    for (const auto& p : pixels) {
        SCOPED_TRACE("pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
        give(browser, p.x, p.y);
        ASSERT_TRUE(browser.waitFor(probeSays(p.x, p.y)));
        EXPECT_EQ(browser.eval("[...document.querySelectorAll('#explain tr')].map(r => [...r.cells]"
                               ".map(c => c.textContent))"),
                  std::string("[") + p.rows + "]");
        const std::string said = browser.eval(steps);
        EXPECT_NE(said.find(p.colour), std::string::npos) << said;
        EXPECT_NE(said.find(p.bits), std::string::npos) << said;
        EXPECT_EQ(
            said.find("Red is nearest, not heaviest: weight grows away from the opposite edge.") !=
                std::string::npos,
            p.nearestNotHeaviest)
            << said;
        // In view beside the picture, whole, at the top of the page, halfway
        // down the lesson and at its end.
        for (const char* at : {"0",
                               "document.getElementById('lesson').offsetTop +"
                               " document.getElementById('lesson').offsetHeight / 2",
                               "document.documentElement.scrollHeight"}) {
            browser.eval(std::string("scrollTo({top: ") + at + ", behavior: 'instant'})");
            EXPECT_EQ(browser.eval(inView), "[true,true,true,true,true]") << "scrolled to " << at;
        }
        browser.eval("scrollTo({top: 0, behavior: 'instant'})");
    }
}

// Each worked pixel of the lesson (a button after its paragraph, in the
// shading its section is of) and each row of its table of quoted pixels (a
// button, or for an answer a link to the answer's page) probes its pixel
// with one click, in the shading it names: s is pressed where the shading
// is the other. The answer's page probes the pixel its address names.
TEST_F(Probe, EachPixelOfTheLessonIsProbedWithOneClick)
{
    const std::string buttons = browser.eval(
        "[...document.querySelectorAll('#lesson [data-probe]')].map(b => b.dataset.probe)");
    std::vector<std::string> named;
    static const std::regex kNamed(R"re("(\d+) (\d+) (flat|smooth)")re");
    for (std::sregex_iterator i(buttons.begin(), buttons.end(), kNamed), end; i != end; ++i) {
        named.push_back((*i)[0]);
    }
    // The worked pixels of the sections of flat and smooth shading, and the
    // quoted pixels of the program as committed.
    const std::string worked =
        R"(["200 200 flat","200 200 smooth","244 244 smooth","180 180 smooth",)";
    EXPECT_EQ(buttons.rfind(worked, 0), 0U) << buttons;
    size_t committed = 0;
    for (const auto& q : web::quotedPixels(web::readLesson())) {
        committed += q.program.empty() ? 1 : 0;
    }
    EXPECT_EQ(named.size(), 4 + committed) << buttons;
    for (size_t i = 0; i < named.size(); ++i) {
        const std::string probe = named[i].substr(1, named[i].size() - 2);
        SCOPED_TRACE(probe);
        std::istringstream in(probe);
        int x = 0;
        int y = 0;
        std::string shading;
        in >> x >> y >> shading;
        browser.eval("document.querySelectorAll('#lesson [data-probe]')[" + std::to_string(i) +
                     "].id = 'clicked'");
        browser.command("clickon #clicked");
        browser.eval("document.getElementById('clicked').removeAttribute('id')");
        ASSERT_TRUE(browser.waitFor(probeSays(x, y) +
                                    " && document.getElementById('shading')"
                                    ".textContent.startsWith('" +
                                    (shading == "flat" ? "Flat" : "Smooth") + " shading')"))
            << browser.eval("document.getElementById('probe').textContent");
        EXPECT_TRUE(browser.waitForScene(shading == "flat" ? Shading::Flat : Shading::Smooth));
    }
    // The rows of an answer lead to its page, which probes there.
    const std::string links =
        browser.eval("[...document.querySelectorAll('#lesson td a[href*=\"?probe=\"]')].map(a => "
                     "a.getAttribute('href'))");
    EXPECT_NE(links, "[]");
    static const std::regex kLink(
        R"re("exercises/([a-z0-9-]+)\.html\?probe=(\d+),(\d+),(flat|smooth)")re");
    for (std::sregex_iterator i(links.begin(), links.end(), kLink), end; i != end; ++i) {
        const std::smatch& m = *i;
        SCOPED_TRACE(m[0].str());
        Browser page("exercises/" + m[1].str() + ".html?probe=" + m[2].str() + "," + m[3].str() +
                     "," + m[4].str());
        const int x = std::stoi(m[2]);
        const int y = std::stoi(m[3]);
        EXPECT_TRUE(page.waitFor(probeSays(x, y) +
                                     " && document.getElementById('shading')"
                                     ".textContent.startsWith('" +
                                     (m[4] == "flat" ? "Flat" : "Smooth") + " shading')",
                                 30s))
            << page.eval("document.getElementById('probe').textContent");
        EXPECT_EQ(page.problems(), "[]");
    }
}

// The drawing reads at every size: its labels come after every other shape,
// over the fills and lines, each with a white halo, none on another or on
// the swatch, all inside the picture; the fills are light (a fifth of the
// corner's colour at most) so that the gradient shows through; every line
// is drawn white under black, so that it shows on the flat blue as on the
// grey. At the lesson's pixels, near a corner of the triangle and at the
// window's corners, in both shadings; on a 500 CSS pixel canvas and, in
// Chromium, on a phone's.
TEST_F(Probe, TheRuleReadsAtEverySize)
{
    browser.eval("rule.style.display = ''");
    const std::string check =
        "(() => { const r = rule.getBoundingClientRect(); const kids = [...rule.children];"
        " const texts = kids.filter(k => k.tagName == 'text');"
        " const first = kids.findIndex(k => k.tagName == 'text');"
        " const boxes = texts.map(t => t.getBoundingClientRect());"
        " const swatch = [...rule.querySelectorAll('g:not(.under) rect[style]')]"
        ".map(e => e.getBoundingClientRect());"
        " const over = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom &&"
        " b.top < a.bottom;"
        " const c = canvas.getBoundingClientRect();"
        " return [texts.length > 0, kids.slice(first).every(k => k.tagName == 'text'),"
        " boxes.every(b => b.left >= r.left && b.right <= r.right && b.top >= r.top &&"
        " b.bottom <= r.bottom),"
        " [r.left, r.top, r.width, r.height].every((v, i) => Math.abs(v - [c.left, c.top,"
        " c.width, c.height][i]) < 1),"
        " boxes.every((a, i) => boxes.every((b, j) => i == j || !over(a, b))),"
        " swatch.length == 1 && boxes.every(a => !over(a, swatch[0])),"
        " texts.every(t => getComputedStyle(t).stroke == 'rgb(255, 255, 255)' &&"
        " parseFloat(getComputedStyle(t).strokeWidth) >= 3),"
        " [...rule.querySelectorAll(':scope > polygon')].every(p =>"
        " parseFloat(getComputedStyle(p).fillOpacity) <= 0.25),"
        " rule.querySelector('g.under').innerHTML == rule.querySelector('g:not(.under)').innerHTML "
        "&&"
        " getComputedStyle(rule.querySelector('g.under')).stroke == 'rgb(255, 255, 255)' &&"
        " getComputedStyle(rule.querySelector('g:not(.under)')).stroke == 'rgb(0, 0, 0)']; })()";
    const Point points[] = {{200, 200, "the worked pixel"},
                            {244, 244, "the thin sliver"},
                            {127, 372, "by the blue corner, where the labels crowd"},
                            {372, 127, "by the green corner"},
                            {250, 249, "its centre on the long edge"},
                            {60, 440, "outside"},
                            {0, 0, "the window's lower-left corner"},
                            {499, 0, "the window's lower-right corner"},
                            {0, 499, "the window's upper-left corner"},
                            {499, 499, "the window's upper-right corner"}};
    for (const bool phone : {false, true}) {
        if (phone) {
            if (web::inFirefox()) {
                break;  // phones are emulated by Chromium alone
            }
            browser.command("emulate 360 740 3 phone");
            ASSERT_TRUE(browser.waitFor("canvas.width === 1032", 30s));
            browser.eval("rule.style.display = ''");
        }
        for (const Shading s : {Shading::Flat, Shading::Smooth}) {
            for (const Point& p : points) {
                SCOPED_TRACE(describe(p) + ", " + harness::name(s) + (phone ? ", on a phone" : ""));
                give(browser, p.x, p.y);
                ASSERT_TRUE(browser.waitFor(probeSays(p.x, p.y)));
                ASSERT_TRUE(browser.waitFor("rule.querySelector('g.under') !== null"));
                EXPECT_EQ(browser.eval(check), "[true,true,true,true,true,true,true,true,true]")
                    << "[labels, labels last, inside, over the canvas, apart, clear of the swatch,"
                       " halo, light fills, lines white under black]: "
                    << browser.eval("rule.innerHTML");
            }
            browser.eval("canvas.focus({preventScroll: true})");
            browser.press(harness::kShadingKey);
            ASSERT_TRUE(browser.waitFor(std::string("document.getElementById('shading')"
                                                    ".textContent.startsWith('") +
                                        (s == Shading::Flat ? "Smooth" : "Flat") + "')"));
        }
    }
}

// A centre on an edge, as the probe tells it of the triangles the program
// drew: the committed triangle's long edge is its alone, which OpenGL leaves
// to the renderer; in the strip's answer the two triangles share that edge,
// and OpenGL gives each such pixel to exactly one of them. A page that said
// either of every edge would say something false of one of the two.
TEST(ProbeEdge, SaysWhetherOpenGLDecidesAPixelOnTheEdge)
{
    struct Case {
        const char* page;
        std::string words;
    };
    const Case cases[] = {
        {"index.html?probe=250,249,flat",
         std::string("Its centre lies on an edge of the triangle") + kEdgeAlone},
        {"exercises/strip.html?probe=250,249,flat",
         std::string("Its centre lies on an edge of triangle 2 and of triangle 1") + kEdgeShared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Browser page(c.page);
        ASSERT_TRUE(page.waitFor(probeSays(250, 249), 30s));
        const std::string words = page.eval("document.getElementById('probe').textContent");
        EXPECT_NE(words.find(c.words), std::string::npos) << words;
        EXPECT_EQ(page.problems(), "[]");
    }
}

}  // namespace
