// The page on every learner's device, as the Device fixture and its suites
// see it: its layout beside or above the words (Layout), its buttons for the
// program's keys and the line that names the shading (Buttons), a phone's screen
// (Phone), sharp pictures at any pixel density (Density), F1 pressed in
// bursts (FullScreen) or refused (FullScreenRefused), and a browser without
// WebGL (NoWebGL).
#include "browser.h"
#include "lesson.h"
#include "page.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using harness::Shading;
using web::blendedPixels;
using web::Browser;
using web::button;
using web::quoted;
using namespace std::chrono_literals;

// The page's lines (page.h) as the page's eval gives them.
const std::string kFlatLine = quoted(web::shadingLine(Shading::Flat));
const std::string kSmoothLine = quoted(web::shadingLine(Shading::Smooth));
const std::string kEnded = quoted(web::endedLine());

// The buttons as [[name, ...], ...], one for each key of kKeys, in its order.
std::string buttonNames(const std::string& each)
{
    std::string names = "[";
    for (const harness::ProgramKey& k : harness::kKeys) {
        names += std::string(names.size() > 1 ? "," : "") + "[\"" + k.label + "\"" + each + "]";
    }
    return names + "]";
}

// A browser on the page, once the program has drawn its first frame; every
// test ends with no error reported by the page or its console.
class Device : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program running, and its first frame shown.
        ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s))
            << "the page says " << text("#status");
        ASSERT_TRUE(browser.waitForScene(Shading::Flat, 500, 500, 30s))
            << "; the page says " << text("#status") << "; errors: " << browser.problems();
    }
    void TearDown() override { EXPECT_EQ(browser.problems(), "[]") << "errors in the page"; }

    std::string text(const std::string& selector)
    {
        return browser.eval("document.querySelector('" + selector + "').textContent");
    }
    bool inFullScreen() { return browser.eval("document.fullscreenElement !== null") == "true"; }
    // Two frames shown since now: time for anything a key did to show.
    void twoFrames()
    {
        browser.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
    }

    Browser browser;
};

using Layout = Device;

// On a wide screen (1280 x 800 CSS pixels) the picture and its buttons stand
// on the left and the probe's words beside them, and the picture stays in
// view, whole, while the lesson is read, never over what it is read in (so
// no focus goes under it). In a narrow window, as on a phone, the page is
// one column: the words under the buttons. The listing is the program's own
// source, its glShadeModel calls marked, in a box of its own that scrolls.
TEST_F(Layout, PictureBesideTheWordsOnAWideScreenAndAboveThemInANarrowOne)
{
    const std::string beside =
        "(() => { const c = canvas.getBoundingClientRect();"
        " const p = document.getElementById('probe-at').getBoundingClientRect();"
        " const side = document.getElementById('side').getBoundingClientRect();"
        " return [c.right <= p.left && p.top < c.bottom,"
        " document.getElementById('stage').getBoundingClientRect().right <= side.left,"
        " c.top >= 0 && c.bottom <= innerHeight]; })()";
    browser.command("emulate 1280 800 1");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat));
    EXPECT_EQ(browser.eval(beside), "[true,true,true]");
    // Halfway down the lesson, and at the end of the page.
    for (const char* at : {"document.getElementById('lesson').offsetTop +"
                           " document.getElementById('lesson').offsetHeight / 2",
                           "document.documentElement.scrollHeight"}) {
        browser.eval(std::string("scrollTo({top: ") + at + ", behavior: 'instant'})");
        EXPECT_EQ(browser.eval(beside), "[true,true,true]") << "scrolled to " << at;
    }
    EXPECT_NE(browser.eval("scrollY"), "0");
    browser.eval("scrollTo({top: 0, behavior: 'instant'})");

    browser.command("emulate 500 800 1");
    ASSERT_TRUE(browser.waitFor("canvas.getBoundingClientRect().width < 500"));
    EXPECT_EQ(browser.eval("document.getElementById('probe-at').getBoundingClientRect().top >="
                           " document.getElementById('buttons').getBoundingClientRect().bottom"),
              "true");

    std::ifstream in(MAIN_SOURCE, std::ios::binary);
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(source.size(), 1000U) << MAIN_SOURCE;
    EXPECT_EQ(browser.eval("document.getElementById('source').textContent === " + quoted(source)),
              "true")
        << "the page shows other source than " << MAIN_SOURCE;
    EXPECT_EQ(
        browser.eval("[...document.querySelectorAll('#source mark')].map(m => m.textContent)"),
        R"(["glShadeModel(GL_FLAT);","glShadeModel(smoothShading ? GL_SMOOTH : GL_FLAT);"])");
    // The source scrolls in its own box, and the page is no wider than the window.
    EXPECT_EQ(browser.eval("(() => { const s = document.getElementById('source');"
                           " return s.scrollHeight > s.clientHeight &&"
                           " document.documentElement.scrollWidth <= innerWidth; })()"),
              "true");
}

using Buttons = Device;

// Each button is a real one of at least 44 x 44 CSS pixels under the canvas,
// and a click on it is its key, typed on the canvas: the program's keyboard
// and special-key callbacks do the rest, and the canvas keeps the keyboard.
TEST_F(Buttons, ClickOnEachIsItsKeyUntilTheProgramEnds)
{
    EXPECT_EQ(browser.eval("[...document.querySelectorAll('#buttons button')].map(b => {"
                           " const r = b.getBoundingClientRect();"
                           " return [b.dataset.key, r.width >= 44 && r.height >= 44 &&"
                           " r.top >= canvas.getBoundingClientRect().bottom]; })"),
              buttonNames(",true"))
        << "one button for each key of kKeys (" << harness::kContractFile
        << "), in its order, its data-key the key's label (#buttons, "
        << web::inTemplate("id=\"buttons\"") << ")";
    // Each button's words, but for the words of its state: its key, then the
    // key's button words of kKeys.
    for (const harness::ProgramKey& k : harness::kKeys) {
        const std::string words =
            browser.eval("(b => b && [...b.childNodes].filter(n => !(n.getAttribute && "
                         "n.getAttribute('aria-hidden'))).map(n => n.textContent).join(''))"
                         "(document.querySelector('" +
                         button(k.key) + "'))");
        const std::string end = std::string(" ") + k.button + "\"";
        EXPECT_TRUE(words.size() > end.size() &&
                    words.compare(words.size() - end.size(), end.size(), end) == 0)
            << "the button of " << k.label << " says " << words << ", not its key and \""
            << k.button << "\" (kKeys, " << harness::kContractFile << "; the button in "
            << web::inTemplate("data-key=\"" + std::string(k.label) + "\"") << ")";
    }
    EXPECT_EQ(text("#shading"), kFlatLine);

    browser.command("clickon " + button(harness::kShadingKey));
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    EXPECT_EQ(text("#shading"), kSmoothLine);
    EXPECT_EQ(browser.eval("document.activeElement === canvas"), "true");
    browser.command("clickon " + button(harness::kShadingKey));
    ASSERT_TRUE(browser.waitForScene(Shading::Flat));
    EXPECT_EQ(text("#shading"), kFlatLine);

    browser.command("clickon " + button(harness::kFullScreenKey));
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, browser.screenWidth(), browser.screenHeight()));
    browser.press(harness::kFullScreenKey);  // the button is under the full-screen canvas now
    ASSERT_TRUE(browser.waitForScene(Shading::Flat));

    browser.command("clickon " + button(harness::kShadingKey));
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    const harness::Frame before = browser.shot();
    browser.command("clickon " + button(harness::kQuitKey));
    EXPECT_EQ(text("#status"), kEnded);
    EXPECT_EQ(browser.eval("[...document.querySelectorAll('#buttons button')].every(b => "
                           "b.disabled)"),
              "true");
    for (const harness::Key& key :
         {harness::kShadingKey, harness::kFullScreenKey, harness::kQuitKey, harness::kShadingKey}) {
        browser.command("clickon " + button(key));
    }
    // Even made pressable again, a button does nothing: the program has no
    // key callback left for its key.
    browser.eval("document.querySelectorAll('button').forEach(b => b.disabled = false)");
    for (const harness::Key& key : {harness::kShadingKey, harness::kFullScreenKey}) {
        browser.command("clickon " + button(key));
    }
    twoFrames();
    EXPECT_FALSE(inFullScreen());
    EXPECT_TRUE(browser.shot() == before) << "the picture changed after the program ended";
    EXPECT_EQ(text("#shading"), kSmoothLine) << "the shading line must stay as it was";
    EXPECT_EQ(text("#status"), kEnded);
}

// From the keyboard a button is pressed as any other: Enter or Space on the
// focused button. The keys of a focused control (Tab, Enter, Space, the
// arrows to scroll the source, and s) are its own: the program's keys reach
// it from its canvas. Full screen takes the keyboard to the canvas, for F1.
TEST_F(Buttons, KeyboardPressesTheFocusedButtonAndMovesOn)
{
    browser.eval("document.querySelector('" + button(harness::kShadingKey) + "').focus()");
    browser.press("Enter");
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    browser.press("Space");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat));
    // Tab goes from button to button, in the page's order, as far as F1's.
    ASSERT_STREQ(harness::kKeys[0].label, web::pageName(harness::kShadingKey));
    for (size_t i = 1;
         std::strcmp(harness::kKeys[i - 1].label, web::pageName(harness::kFullScreenKey)) != 0;
         ++i) {
        browser.press("Tab");
        ASSERT_EQ(browser.eval("document.activeElement.dataset.key"),
                  quoted(harness::kKeys[i].label));
    }
    // The button's s, not the program's: full screen shows the picture flat.
    browser.press(harness::kShadingKey);
    browser.press("Enter");
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, browser.screenWidth(), browser.screenHeight()));
    EXPECT_EQ(browser.eval("document.activeElement === canvas"), "true");
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Flat));

    browser.eval("document.getElementById('source').focus()");
    browser.press("PageDown");
    browser.press("ArrowDown");
    EXPECT_TRUE(browser.waitFor("document.getElementById('source').scrollTop > 0"))
        << "the source box did not scroll";
    browser.press(harness::kShadingKey);
    browser.eval("canvas.focus({preventScroll: true})");
    browser.press(harness::kShadingKey);
    EXPECT_TRUE(
        browser.waitFor("document.getElementById('shading').textContent.startsWith('Smooth')"))
        << "the s typed in the source box reached the program";
}

// The s button shows its state to the eye as well: pressed, in another
// colour, in smooth shading, and its words say which shading is on; the name
// a screen reader gets stays "s smooth shading", pressed or not.
TEST_F(Buttons, SShowsWhichShadingIsOn)
{
    const std::string look = "(b => [b.innerText.replace(/\\s+/g, ' ').trim(),"
                             " getComputedStyle(b).backgroundColor])(document.querySelector('" +
                             button(harness::kShadingKey) + "'))";
    const harness::ProgramKey& s = harness::programKey(harness::kShadingKey);
    const std::string name = std::string("[\"") + s.label + " " + s.button;
    const std::string flat = browser.eval(look);
    EXPECT_EQ(flat.substr(0, flat.find("\",")), name + ": off");
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    const std::string smooth = browser.eval(look);
    EXPECT_EQ(smooth.substr(0, smooth.find("\",")), name + ": on");
    EXPECT_NE(flat.substr(flat.find("\",")), smooth.substr(smooth.find("\",")))
        << "the pressed button looks as the other: " << flat << " " << smooth;
}

// A phone, 360 CSS pixels wide at 3 device pixels each: the page fits the
// width, the canvas is square and as wide as the page, sharp, and the
// buttons answer taps.
TEST(Phone, PageFitsAndTheButtonsAnswerTaps)
{
    if (web::inFirefox()) {
        GTEST_SKIP() << "phones and touch are emulated by Chromium alone";
    }
    Browser browser;
    browser.command("emulate 360 740 3 phone");
    ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
    EXPECT_EQ(browser.eval("[innerWidth, document.documentElement.scrollWidth <= innerWidth]"),
              "[360,true]")
        << "a phone lays the page out at its own width only with a viewport meta tag";
    const std::string box =
        browser.eval("(() => { const r = canvas.getBoundingClientRect();"
                     " return [r.width, r.height, r.width === document.body.clientWidth]; })()");
    EXPECT_EQ(box, "[344,344,true]");
    EXPECT_EQ(browser.eval("(() => { const s = document.getElementById('source');"
                           " return s.getBoundingClientRect().right <= innerWidth &&"
                           " s.scrollWidth > s.clientWidth; })()"),
              "true")
        << "the source must scroll in its own box";
    EXPECT_EQ(browser.eval("[...document.querySelectorAll('#buttons button')].every(b => {"
                           " const r = b.getBoundingClientRect();"
                           " return r.width >= 44 && r.height >= 44 && r.right <= innerWidth; })"),
              "true");
    const int pixels = 344 * 3;
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, pixels, pixels, 30s));
    EXPECT_EQ(blendedPixels(browser.shot()), 0);

    browser.command("tap #canvas");  // a touch on the picture is no key, but a probe
    browser.eval("rule.style.display = 'none'");
    browser.command("tap " + button(harness::kShadingKey));
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth, pixels, pixels));
    browser.command("tap " + button(harness::kFullScreenKey));
    ASSERT_TRUE(browser.waitFor("document.fullscreenElement === screenBox"));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitFor("document.fullscreenElement === null"));
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth, pixels, pixels));
    browser.command("tap " + button(harness::kQuitKey));
    EXPECT_EQ(browser.eval("document.getElementById('status').textContent"), kEnded);
    browser.command("tap " + button(harness::kShadingKey));
    EXPECT_EQ(browser.eval("document.getElementById('shading').textContent"), kSmoothLine);
    EXPECT_EQ(browser.problems(), "[]");
}

// In a window as narrow as a phone's (360 CSS pixels), the lesson's tables
// break only between words: no word of a cell, nor a name in its code, is
// split across lines, a table too wide for the page scrolls in a box of its
// own, and the page stays the window's width.
TEST(Phone, TablesBreakOnlyBetweenWords)
{
    Browser browser;
    browser.command("emulate 360 740 1");
    ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
    ASSERT_TRUE(browser.waitFor("innerWidth === 360"));
    EXPECT_EQ(
        browser.eval("(() => { const broken = []; for (const cell of document.querySelectorAll("
                     "'#lesson th, #lesson td')) { const walk = document.createTreeWalker(cell,"
                     " NodeFilter.SHOW_TEXT); for (let n; (n = walk.nextNode());) for (const m of"
                     " n.data.matchAll(/\\S+/g)) { const r = document.createRange();"
                     " r.setStart(n, m.index); r.setEnd(n, m.index + m[0].length);"
                     " if (new Set([...r.getClientRects()].map(q => Math.round(q.top))).size > 1)"
                     " broken.push(m[0]); } } return broken; })()"),
        "[]")
        << "words broken across lines";
    EXPECT_EQ(browser.eval("[document.querySelectorAll('#lesson table').length > 2,"
                           " [...document.querySelectorAll('#lesson table')].every(t =>"
                           " t.parentElement.classList.contains('table')),"
                           " document.documentElement.scrollWidth <= innerWidth]"),
              "[true,true,true]");
    EXPECT_EQ(browser.problems(), "[]");
}

// At 1.5 and 2 device pixels per CSS pixel the canvas stays 500 x 500 on the
// page, but draws into a buffer of its size in device pixels, and GLUT's
// window is that size: the scene fills it with sharp edges, in the window
// and in full screen.
class Density : public Device, public ::testing::WithParamInterface<double> {};

TEST_P(Density, EdgesAreSharpInTheWindowAndInFullScreen)
{
    const double scale = GetParam();
    browser.command("emulate 1024 768 " + std::to_string(scale));
    const int pixels = static_cast<int>(500 * scale);
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, pixels, pixels));
    EXPECT_EQ(browser.eval("[canvas.width, canvas.height, canvas.getBoundingClientRect().width]"),
              "[" + std::to_string(pixels) + "," + std::to_string(pixels) + ",500]");
    EXPECT_EQ(blendedPixels(browser.shot()), 0) << "the picture is stretched";

    // Full screen covers the screen (under emulation: the viewport).
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitFor("document.fullscreenElement === screenBox"));
    int cssWidth = 0;
    int cssHeight = 0;
    const std::string box =
        browser.eval("(r => [r.width, r.height])(canvas.getBoundingClientRect())");
    ASSERT_EQ(std::sscanf(box.c_str(), "[%d,%d]", &cssWidth, &cssHeight), 2) << box;
    EXPECT_GT(cssWidth, 500);
    const int w = static_cast<int>(cssWidth * scale);
    const int h = static_cast<int>(cssHeight * scale);
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, w, h));
    EXPECT_EQ(blendedPixels(browser.shot()), 0) << "the full-screen picture is stretched";
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, pixels, pixels));
    browser.press(harness::kShadingKey);
    EXPECT_TRUE(browser.waitForScene(Shading::Smooth, pixels, pixels));
}

INSTANTIATE_TEST_SUITE_P(Scales, Density, ::testing::Values(1.5, 2.0));

using FullScreen = Device;

// F1 pressed in bursts, presses sent at once. Every press reaches
// the program, the page makes one change at a time, and once the changes are
// done the page is where the number of presses says: full screen after an
// odd number, the canvas back at 500 x 500 after an even one, the canvas
// where it was in the page, no element added, no error.
TEST_F(FullScreen, F1BurstsLeaveThePageAndTheProgramAgreeing)
{
    // The changes under way, counted around the browser's own calls.
    browser.eval("window.pending = 0; ((rf, xf) => {"
                 " Element.prototype.requestFullscreen = function () { ++pending;"
                 " return rf.apply(this, arguments).finally(() => --pending); };"
                 " Document.prototype.exitFullscreen = function () { ++pending;"
                 " return xf.apply(this, arguments).finally(() => --pending); };"
                 " })(Element.prototype.requestFullscreen, Document.prototype.exitFullscreen)");
    const std::string parent = browser.eval("canvas.parentElement.id");
    const std::string elements = browser.eval("document.getElementsByTagName('*').length");
    int presses = 0;
    for (const int burst : {2, 3, 8, 13, 1}) {
        SCOPED_TRACE("after a burst of " + std::to_string(burst));
        browser.command("burst " + std::to_string(burst) + " F1");
        presses += burst;
        const bool full = presses % 2 == 1;
        ASSERT_TRUE(browser.waitFor(std::string("pending === 0 && (document.fullscreenElement ") +
                                    "!== null) === " + (full ? "true" : "false")))
            << "the page is not in " << (full ? "full screen" : "the window");
        ASSERT_TRUE(full ? browser.waitForScene(Shading::Flat, browser.screenWidth(),
                                                browser.screenHeight())
                         : browser.waitForScene(Shading::Flat));
        EXPECT_EQ(browser.eval("canvas.parentElement.id"), parent);
        EXPECT_EQ(browser.eval("document.getElementsByTagName('*').length"), elements);
        EXPECT_EQ(text("#status"), "\"\"");
    }
}

// In a frame of another page that does not allow it full screen, F1 is
// refused: the page says so, in words, and the program runs on in the window.
TEST(FullScreenRefused, InACrossOriginFrameThePageSaysSoAndTheProgramRunsOn)
{
    Browser browser;
    browser.command("iframe");
    ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
    browser.command("clickon #canvas");  // the frame gets the keyboard
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitFor("document.getElementById('status').textContent !== ''"));
    const std::string status = browser.eval("document.getElementById('status').textContent");
    EXPECT_EQ(status.rfind("\"The browser refused full screen (", 0), 0U) << status;
    EXPECT_NE(status.find("); the program goes on in the window.\""), std::string::npos) << status;
    browser.press(harness::kShadingKey);
    EXPECT_TRUE(
        browser.waitFor("document.getElementById('shading').textContent.startsWith('Smooth')"));
    EXPECT_EQ(browser.eval("[document.fullscreenElement, canvas.width, canvas.height]"),
              "[null,500,500]");
    EXPECT_EQ(browser.problems(), "[]");
}

// A browser that offers no WebGL (here: every canvas refuses a WebGL
// context, as such a browser's do) gets a page that says so.
TEST(NoWebGL, ThePageSaysTheBrowserOffersNone)
{
    Browser browser;
    // The first load done first: a reload that cut its download short would
    // leave Firefox reporting the aborted fetch as the page's error.
    ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
    browser.command(
        "reload HTMLCanvasElement.prototype.getContext = (get => function (type, ...rest) {"
        " return /webgl/.test(type) ? null : get.call(this, type, ...rest); })"
        "(HTMLCanvasElement.prototype.getContext)");
    ASSERT_TRUE(browser.waitFor("document.getElementById('status').textContent !== ''", 30s));
    EXPECT_EQ(browser.eval("document.getElementById('status').textContent"),
              R"("This browser offers no WebGL, which the program needs to draw.")");
    EXPECT_EQ(browser.eval("[...document.querySelectorAll('#buttons button')].every(b => "
                           "b.disabled)"),
              "true");
    EXPECT_EQ(browser.problems(), "[]");
}

}  // namespace
