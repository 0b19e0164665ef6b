// The Page suite: the page in a real browser, headless Chromium drawing with
// SwiftShader or Firefox in a window drawing with Mesa (WEB_BROWSER), its keys
// and full screen checked against the same scene model as the native suite
// (every key of contract.h that changes the picture stepped through its
// values, by key and by button, with the page's words for each picture:
// PageKeyRow), and the page as it arrives.
#include "browser.h"
#include "lesson.h"
#include "page.h"

#include <cstdio>

namespace {

using harness::Shading;
using web::Browser;
using web::fileContents;
using web::gzippedSize;
using web::quoted;
using namespace std::chrono_literals;

// A fresh browser on the page, once the program has drawn its first frame;
// every test ends with no error reported by the page or its console.
class Page : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loading and compiling the module is the slow part on a loaded machine.
        ASSERT_TRUE(browser.waitForScene(Shading::Flat, 500, 500, 30s))
            << "; the page says " << status() << "; errors: " << browser.problems();
    }
    void TearDown() override { EXPECT_EQ(browser.problems(), "[]") << "errors in the page"; }

    std::string status() { return browser.eval("document.getElementById('status').textContent"); }
    bool inFullScreen() { return browser.eval("document.fullscreenElement !== null") == "true"; }
    // The scene over the whole screen, which full screen covers.
    ::testing::AssertionResult waitForFullScreenScene(Shading s)
    {
        return browser.waitForScene(s, browser.screenWidth(), browser.screenHeight());
    }

    Browser browser;
};

TEST_F(Page, OpensWithTitleKeysLineAndKeyboardOnTheCanvas)
{
    EXPECT_EQ(browser.eval("document.title"), "\"" + std::string(harness::kTitle) + "\"");
    EXPECT_TRUE(browser.waitFor("document.activeElement === canvas"));
    EXPECT_EQ(browser.eval("[canvas.width, canvas.height]"), "[500,500]");
    // A short line with the keys, under the canvas or, on a wide screen, beside it.
    EXPECT_EQ(browser.eval("document.getElementById('keys').textContent"), quoted(web::keysLine()))
        << "the keys line (" << web::inTemplate("id=\"keys\"")
        << ") should name each key of kKeys (" << harness::kContractFile
        << ") by its label and what it does, in their order";
    EXPECT_EQ(browser.eval("(() => { const k = document.getElementById('keys')"
                           ".getBoundingClientRect(); const c = canvas.getBoundingClientRect();"
                           " return k.top >= c.bottom || k.left >= c.right; })()"),
              "true");
    EXPECT_EQ(status(), "\"\"");
    // The site is the page alone, the program inside it; nothing else is asked
    // for but the lesson's figures near the window, which the browser loads
    // lazily (the test of the figures is in edited_test.cpp).
    EXPECT_EQ(browser.eval("performance.getEntriesByType('resource').map(r => new "
                           "URL(r.name).pathname).filter(p => !/^\\/figures\\/[^/]+\\.png$/"
                           ".test(p)).sort()"),
              "[]");
}

// Until the first frame the canvas shows the page's own grey (web/index.html,
// canvas[aria-busy], filled in by web/site.js from the program's
// glClearColor), which must be the clear colour of the contract, or the
// picture flashes as it appears. A canvas marked busy shows what it is.
TEST_F(Page, LoadingGreyIsTheClearColour)
{
    const std::string grey =
        browser.eval("(c => { c.setAttribute('aria-busy', 'true'); document.body.append(c);"
                     " const g = getComputedStyle(c).backgroundColor; c.remove(); return g; })"
                     "(document.createElement('canvas'))");
    const harness::Rgb& want = harness::kBackground;
    EXPECT_EQ(grey, "\"rgb(" + std::to_string(want.r) + ", " + std::to_string(want.g) + ", " +
                        std::to_string(want.b) + ")\"")
        << "the page's loading grey (canvas[aria-busy] in web/index.html, from web/site.js) is "
           "not the contract's kClearGrey ("
        << harness::kContractFile << "), " << want.str();
}

// Flat shading on WebGL is the layer's doing: the first frame must be the
// desktop's exactly, all blue, not blended at all.
TEST_F(Page, FirstFrameIsFlatBluePixelExact)
{
    const harness::Frame frame = browser.shot();
    ASSERT_EQ(frame.width, 500);
    ASSERT_EQ(frame.height, 500);
    long checked = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const auto want = harness::expectedColour(Shading::Flat, 500, 500, x, y, 1.0);
            if (want) {
                ++checked;
                ASSERT_EQ(frame.at(x, y), *want)
                    << "at (" << x << ", " << y << ") from the lower left: " << frame.at(x, y).str()
                    << " (frame saved as " << frame.save("first") << ")";
            }
        }
    }
    EXPECT_GT(checked, 240000);
}

TEST_F(Page, ClickGivesTheCanvasTheKeyboard)
{
    browser.eval("document.activeElement.blur()");
    ASSERT_EQ(browser.eval("document.activeElement === canvas"), "false");
    browser.command("click");
    EXPECT_EQ(browser.eval("document.activeElement === canvas"), "true");
    browser.eval("rule.style.display = 'none'");  // the probe's drawing, over the picture
    browser.press(harness::kShadingKey);
    EXPECT_TRUE(browser.waitForScene(Shading::Smooth));
}

// Each key is followed by an s, whose effect is known: had the key changed
// the shading, the s would put it back; had it changed the size or reloaded
// the page, the scene would not come at 500 x 500 or the mark would be gone.
// The page cancels none of these keys, so for a user Tab moves on, Space
// scrolls and F5 reloads (the driver's keys reach the page, not the
// browser's own actions, so only the events can show it); of the keys
// pressed, the page keeps s alone from the browser. Each key is pressed with
// the keyboard on the canvas, in a page kept from scrolling, and the s with
// it there again (Tab takes it to the next place).
TEST_F(Page, EveryOtherKeyChangesNothing)
{
    // Every ignored key of contract.h that the page's suite presses.
    std::vector<std::string> keys;
    for (const harness::Key& k : harness::kIgnoredKeys) {
        if (*k.browser != '\0') {
            keys.emplace_back(k.browser);
        }
    }
    browser.eval(
        "window.mark = 1; window.cancelled = [];"
        " document.documentElement.style.overflow = 'hidden';"
        " addEventListener('keydown', e => { if (e.defaultPrevented) cancelled.push(e.key); })");
    Shading now = Shading::Flat;
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        browser.eval("canvas.focus()");
        if (key == "caps-lock S") {
            // What Caps Lock and s send: the character S, without Shift.
            browser.command(
                R"(raw {"key":"S","code":"KeyS","windowsVirtualKeyCode":83,"text":"S"})");
        } else {
            browser.press(key);
        }
        browser.eval("canvas.focus()");
        browser.press(harness::kShadingKey);
        now = now == Shading::Flat ? Shading::Smooth : Shading::Flat;
        ASSERT_TRUE(browser.waitForScene(now));
        ASSERT_FALSE(inFullScreen());
    }
    EXPECT_EQ(browser.eval("window.mark"), "1") << "the page was loaded again";
    EXPECT_EQ(browser.eval("document.activeElement.id"), "\"canvas\"");
    EXPECT_EQ(browser.eval("[cancelled.filter(k => k !== 's'), cancelled.length]"),
              "[[]," + std::to_string(keys.size()) + "]");
}

TEST_F(Page, F1StretchesTheSceneOverTheScreenAndF1BringsBack500By500)
{
    ASSERT_EQ(browser.eval("[screen.width, screen.height]"),
              "[" + std::to_string(browser.screenWidth()) + "," +
                  std::to_string(browser.screenHeight()) + "]");
    // Whether the page kept the browser from acting on F1 itself.
    browser.eval("window.f1 = []; addEventListener('keydown', e => { if (e.key === 'F1') "
                 "f1.push(e.defaultPrevented); })");
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitFor("document.fullscreenElement !== null"));
    ASSERT_TRUE(waitForFullScreenScene(Shading::Flat));
    // The shading survives the switches.
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(waitForFullScreenScene(Shading::Smooth));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitFor("document.fullscreenElement === null"));
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(waitForFullScreenScene(Shading::Smooth));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    EXPECT_EQ(browser.eval("f1"), "[true,true,true,true]");
}

// The browser may leave full screen by itself (a user's Escape does). The
// scene follows the canvas back to 500 x 500; the program still takes its
// last request to have been full screen, so its next F1 asks for the normal
// size, which it already has, and the one after goes full screen again.
TEST_F(Page, LeavingFullScreenThroughTheBrowserRedrawsAt500By500)
{
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(waitForFullScreenScene(Shading::Flat));
    browser.eval("document.exitFullscreen()");
    ASSERT_TRUE(browser.waitFor("document.fullscreenElement === null"));
    ASSERT_TRUE(browser.waitForScene(Shading::Flat));
    browser.press(harness::kFullScreenKey);
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    EXPECT_FALSE(inFullScreen());
    browser.press(harness::kFullScreenKey);
    EXPECT_TRUE(waitForFullScreenScene(Shading::Smooth));
}

// After Escape no key may change the picture. The fence for "nothing
// happened": the page has seen every key sent, and two frames have been
// shown since, which a redisplay or a change of size would have used.
TEST_F(Page, EscapeEndsTheProgramWithStatus1AndKeysDoNothingAfter)
{
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    const harness::Frame before = browser.shot();
    browser.eval("window.seen = 0; addEventListener('keydown', () => ++seen)");
    browser.press(harness::kQuitKey);
    EXPECT_EQ(status(), quoted(web::endedLine()));
    browser.eval("canvas.focus()");  // from the button that reloads the page
    for (const harness::Key& key :
         {harness::kShadingKey, harness::kFullScreenKey, harness::kQuitKey, harness::kShadingKey}) {
        browser.press(key);
    }
    ASSERT_TRUE(browser.waitFor("seen === 5"));
    browser.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
    EXPECT_FALSE(inFullScreen());
    EXPECT_TRUE(browser.shot() == before) << "the picture changed after the program ended";
    EXPECT_EQ(status(), quoted(web::endedLine()));
}

// Escape sent to the page in full screen ends the program at once in
// Chromium. Firefox keeps Escape in full screen for itself, also one sent
// through its driver: it leaves full screen, the page sees no key and the
// program runs on; the next Escape ends it.
TEST_F(Page, EscapeInFullScreenEndsTheProgram)
{
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(waitForFullScreenScene(Shading::Flat));
    browser.press(harness::kQuitKey);
    if (web::inFirefox()) {
        ASSERT_TRUE(browser.waitFor("document.fullscreenElement === null"));
        ASSERT_TRUE(browser.waitForScene(Shading::Flat));
        EXPECT_EQ(status(), "\"\"");
        browser.press(harness::kShadingKey);
        ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
        browser.press(harness::kQuitKey);
    }
    EXPECT_EQ(status(), quoted(web::endedLine()));
    browser.press(harness::kShadingKey);
    browser.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
    const Shading last = web::inFirefox() ? Shading::Smooth : Shading::Flat;
    const int width = web::inFirefox() ? 500 : browser.screenWidth();
    const int height = web::inFirefox() ? 500 : browser.screenHeight();
    EXPECT_TRUE(browser.waitForScene(last, width, height, 0ms));
}

using harness::From;

class PageKeyRow : public Page, public ::testing::WithParamInterface<harness::KeyCase> {
protected:
    // Waits until the page says of the picture what it says of `s`: the
    // shading line, the canvas's description, and on the button of `key`
    // the value the key left its field at (the words shown to the eye only,
    // after the button's name).
    ::testing::AssertionResult waitForWords(const harness::Scene& s, const harness::ProgramKey& key)
    {
        const std::string words =
            "[document.getElementById('shading').textContent,"
            " document.getElementById('view').textContent, (e => e ? e.textContent : '')"
            "(document.querySelector('" +
            web::button(key.key) + " [aria-hidden=\"true\"]'))]";
        const std::string want = "[" + quoted(web::shadingLine(s)) + "," +
                                 quoted(web::viewWords(s)) + "," +
                                 quoted(": " + s.state(key.field)) + "]";
        if (browser.waitFor(words + ".join('|') === " + want + ".join('|')")) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the page says " << browser.eval(words) << " of the " << s.name()
               << " scene, not " << want << " (shadingLine and viewWords, " << web::kPageFile
               << "; the button's value, Scene::state in tests/harness/scene.h)";
    }
};

// A key whose effect is a field of the scene: each press, of the key or of
// its button, gives the picture the scene model (scene.h) makes of the one
// before, which the page's words describe (and its button its field's
// value), and after as many presses as the field has values (kKeys in
// contract.h) the first picture again, pixel for pixel; in either shading,
// and in full screen, which it leaves as it is.
TEST_P(PageKeyRow, StepsThePictureAndItsWordsThroughItsValuesAndBack)
{
    const harness::ProgramKey& key = GetParam().key;
    const From from = GetParam().from;
    harness::Scene scene;
    int width = 500;
    int height = 500;
    if (from == From::Smooth) {
        const harness::ProgramKey& shading = harness::programKey(harness::kShadingKey);
        browser.press(shading.key);
        scene = scene.pressed(shading);
        ASSERT_TRUE(browser.waitForScene(scene));
    }
    if (from == From::FullScreen) {
        browser.press(harness::kFullScreenKey);
        ASSERT_TRUE(browser.waitFor("document.fullscreenElement !== null"));
        width = browser.screenWidth();
        height = browser.screenHeight();
        ASSERT_TRUE(browser.waitForScene(scene, width, height));
    }
    const harness::Scene first = scene;
    const harness::Frame before = browser.shot();
    // By the key, then (in the window, where its button shows) by the button.
    const bool window = from != From::FullScreen;
    for (const bool byButton : window ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
        for (int press = 1; press <= key.values; ++press) {
            SCOPED_TRACE(std::string("the key ") + key.label + (byButton ? "'s button" : "") +
                         ", press " + std::to_string(press) + " of " + std::to_string(key.values) +
                         " (kKeys, " + harness::kContractFile + ")");
            const harness::Scene next = scene.pressed(key);
            ASSERT_EQ(next == first, press == key.values)
                << "the scene model (Scene::pressed, tests/harness/scene.h) brings the field "
                   "back after another number of presses than kKeys says";
            if (byButton) {
                browser.command("clickon " + web::button(key.key));
            } else {
                browser.press(key.key);
            }
            scene = next;
            ASSERT_TRUE(browser.waitForScene(scene, width, height));
            ASSERT_TRUE(waitForWords(scene, key));
        }
        EXPECT_TRUE(browser.shot() == before)
            << "the last press should give back the first frame pixel for pixel; frame saved as "
            << browser.shot().save("back");
        EXPECT_EQ(browser.eval("document.activeElement === canvas"), "true");
    }
    if (!window) {
        browser.press(harness::kFullScreenKey);
        ASSERT_TRUE(browser.waitFor("document.fullscreenElement === null"));
        EXPECT_TRUE(browser.waitForScene(scene));
    }
}

// (Each case named by its PrintTo, as ctest shows the values of the cases.)
INSTANTIATE_TEST_SUITE_P(Keys, PageKeyRow,
                         ::testing::ValuesIn(harness::keyCases(&harness::Key::browser)));

// The page enables no WebGL extension (web/CMakeLists.txt). A frame that
// needed one, such as an extension's enum or index type, would leave a WebGL
// error; nothing in the page asks for errors, so each stays until read here.
TEST_F(Page, FramesNeedNoWebGLExtension)
{
    const std::string error = "canvas.getContext('webgl').getError()";
    EXPECT_EQ(browser.eval(error), "0") << "after the first frame";
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    EXPECT_EQ(browser.eval(error), "0") << "after smooth shading";
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(waitForFullScreenScene(Shading::Smooth));
    EXPECT_EQ(browser.eval(error), "0") << "after full screen";
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    EXPECT_EQ(browser.eval(error), "0") << "after the window again";
}

// The browser is sent one of the build's compressed copies of the page (which
// one is its choice), and that decodes to the page as built.
TEST_F(Page, ArrivesCompressedAndDecodesToThePageAsBuilt)
{
    const std::string site = fileContents(std::string(WEB_SITE_DIR) + "/index.html");
    ASSERT_FALSE(site.empty());
    const std::string sizes = browser.eval("(e => [e.encodedBodySize, e.decodedBodySize])("
                                           "performance.getEntriesByType('navigation')[0])");
    long encoded = 0;
    long decoded = 0;
    ASSERT_EQ(std::sscanf(sizes.c_str(), "[%ld,%ld]", &encoded, &decoded), 2) << sizes;
    EXPECT_EQ(decoded, static_cast<long>(site.size())) << sizes;
    EXPECT_GT(encoded, 0) << sizes;
    EXPECT_LT(encoded, static_cast<long>(gzippedSize(site) + 64)) << sizes;
}

}  // namespace
