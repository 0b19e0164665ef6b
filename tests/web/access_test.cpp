// The page for everyone: the keyboard alone (no trap, the browser's own keys
// kept, the program's keys from every place), screen readers (names, the
// description of the picture, announcements), every zoom and screen shape
// (the whole picture and its buttons in view, sharp edges), the page before
// the program runs and without JavaScript, and axe-core's check in each
// state of the program.
#include "browser.h"
#include "lesson.h"
#include "page.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

using harness::Shading;
using web::blendedPixels;
using web::Browser;
using namespace std::chrono_literals;

// An element as the tests name it: its id, a button's key, or its tag.
const std::string kNameOf =
    "(e => e === document.body ? 'body' : e.id || e.dataset.key || e.tagName.toLowerCase())";
// The shading lines of the two first pictures (page.h).
const std::string kFlat = web::shadingLine(Shading::Flat);
const std::string kSmooth = web::shadingLine(Shading::Smooth);

// A browser on the page once the program runs; every test ends with no
// error reported by the page or its console.
class Access : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(running()); }
    void TearDown() override { EXPECT_EQ(browser.problems(), "[]") << "errors in the page"; }

    ::testing::AssertionResult running()
    {
        auto up = browser.waitFor("document.getElementById('shading').textContent !== ''", 30s);
        return up ? browser.waitForScene(Shading::Flat, 500, 500, 30s) : up;
    }
    // The program running again after a reload, looked at from the top: the
    // browser brings a reloaded page back to where it was scrolled (the probe's
    // fields, the source), which would leave the canvas partly out of view.
    ::testing::AssertionResult reloaded()
    {
        auto up = browser.waitFor("document.getElementById('shading').textContent !== ''", 30s);
        if (!up) {
            return up;
        }
        browser.eval("scrollTo({top: 0, behavior: 'instant'})");
        return running();
    }
    std::string focused() { return browser.eval(kNameOf + "(document.activeElement)"); }
    ::testing::AssertionResult shadingIs(const std::string& line)
    {
        return browser.waitFor("document.getElementById('shading').textContent === " +
                               web::quoted(line));
    }
    // Records whether the page cancelled each key's browser action, as
    // [key, cancelled] in window.keyLog.
    void recordKeys()
    {
        browser.eval("if (!window.keyLog) addEventListener('keydown', e => "
                     "keyLog.push([e.key, e.defaultPrevented])); window.keyLog = []");
    }

    Browser browser;
};

// From every place in the page Tab moves to the next and Shift+Tab to the
// one before, with the keys a keyboard sends; from the last and the first
// they leave the page, and the keyboard is never held, nor on the body. Once the program has ended,
// the same holds with its buttons disabled and the one that reloads it.
using Keyboard = Access;

TEST_F(Keyboard, TabAndShiftTabMoveOnFromEveryPlace)
{
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "the program ended" : "the program running");
        if (ended) {
            browser.eval("canvas.focus()");
            browser.press(harness::kQuitKey);
            ASSERT_TRUE(browser.waitFor("!document.getElementById('again').hidden"));
        }
        browser.eval("window.order = " + web::kTabOrder);
        const std::string order = browser.eval("order.map(" + kNameOf + ")");
        SCOPED_TRACE("in the order " + order);
        const int places = std::stoi(browser.eval("order.length"));
        ASSERT_GE(places, 3);
        EXPECT_EQ(browser.eval("order[0] === canvas"), "true");
        for (int i = 0; i + 1 < places; ++i) {
            const std::string here = "order[" + std::to_string(i) + "]";
            const std::string next = "order[" + std::to_string(i + 1) + "]";
            browser.eval(here + ".focus()");
            browser.pressOnScreen("Tab");
            ASSERT_TRUE(browser.waitFor("document.activeElement === " + next))
                << "Tab from " << i << " stayed on " << focused();
            browser.pressOnScreen("Shift+Tab");
            ASSERT_TRUE(browser.waitFor("document.activeElement === " + here))
                << "Shift+Tab from " << i + 1 << " went to " << focused();
        }
        // From the body Tab and Shift+Tab go on from where the keyboard was
        // last, as browsers do, but always into a place of the page.
        for (const char* key : {"Tab", "Shift+Tab"}) {
            browser.eval("document.activeElement.blur()");
            browser.pressOnScreen(key);
            ASSERT_TRUE(browser.waitFor("order.includes(document.activeElement)"))
                << key << " from the body went to " << focused();
        }
        // Out of the page at its ends (in Firefox to its toolbars), and back
        // in with Tab.
        for (const char* end : {"order[0]", "order[order.length - 1]"}) {
            SCOPED_TRACE(std::string("out from ") + end);
            browser.eval(std::string(end) + ".focus()");
            browser.pressOnScreen(end == std::string("order[0]") ? "Shift+Tab" : "Tab");
            ASSERT_TRUE(browser.waitFor("!document.hasFocus() || document.activeElement !== " +
                                        std::string(end)))
                << "the keyboard stayed on " << focused();
            bool back = false;
            for (int press = 0; press < 30 && !back; ++press) {
                back = browser.waitFor(
                    "document.hasFocus() && order.includes(document.activeElement)", 300ms);
                if (!back) {
                    browser.pressOnScreen("Tab");
                }
            }
            ASSERT_TRUE(back) << "Tab never brought the keyboard back into the page";
        }
    }
}

// With the keyboard on the canvas or on nothing, the page keys, Space and
// the arrows scroll the page, as on any page; the program, which ignores
// them, runs on.
TEST_F(Keyboard, PageKeysSpaceAndArrowsScrollFromTheCanvasAndTheBody)
{
    struct Case {
        const char* key;
        bool fromTop;          // pressed at the top, else at the bottom
        const char* scrolled;  // true after the key
    };
    const Case cases[] = {
        {"PageDown", true, "scrollY > 0"},     {"Space", true, "scrollY > 0"},
        {"ArrowDown", true, "scrollY > 0"},    {"End", true, "scrollY >= bottom - 1"},
        {"PageUp", false, "scrollY < bottom"}, {"ArrowUp", false, "scrollY < bottom"},
        {"Home", false, "scrollY === 0"},      {"Shift+Space", false, "scrollY < bottom"},
    };
    // Until the page has stood still for five frames: a key's scrolling may
    // be animated, and run apart from the page.
    const std::string settled =
        "new Promise(r => { let last = -1, still = 0; (function f() { still = scrollY === last ?"
        " still + 1 : 0; last = scrollY; if (still >= 5) r(); else requestAnimationFrame(f); })(); "
        "})";
    browser.eval("window.bottom = document.documentElement.scrollHeight - innerHeight");
    ASSERT_GT(std::stoi(browser.eval("bottom")), 100) << "the page is too short to scroll";
    for (const char* place : {"canvas", "body"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.key) + " on the " + place);
            browser.eval(std::string("scrollTo({top: ") + (c.fromTop ? "0" : "bottom") +
                         ", behavior: 'instant'}); " + settled);
            browser.eval(std::string(place) == "canvas" ? "canvas.focus({preventScroll: true})"
                                                        : "document.activeElement.blur()");
            ASSERT_EQ(focused(), std::string("\"") + place + "\"");
            browser.pressOnScreen(c.key);
            EXPECT_TRUE(browser.waitFor(c.scrolled)) << "scrollY " << browser.eval("scrollY");
            browser.eval(settled);
        }
    }
    browser.eval("scrollTo({top: 0, behavior: 'instant'})");
    browser.press(harness::kShadingKey);
    EXPECT_TRUE(browser.waitForScene(Shading::Smooth));
}

// s, F1 and Escape reach the program from its canvas and from the body (no
// place in particular), and the page keeps each from the browser (F1 would
// open its help). From any other place they are that place's (WCAG 2.1.4): an
// s typed on a button or in a field, an Escape in a field, do nothing to the
// program, and the buttons still send them. After Escape the keyboard goes to
// the button that reloads the page, whose words say how to start again.
TEST_F(Keyboard, SF1AndEscapeActFromTheCanvasAndTheBodyAlone)
{
    // Each key counted as the page gets it, before the page's own listeners
    // (a real key comes through the X server, later than the driver's words).
    browser.command("reload window.seen = 0; addEventListener('keydown', () => ++seen, true)");
    ASSERT_TRUE(reloaded());
    // Every kind of place but the canvas: the buttons, the fields, the
    // checkbox, a link of the lesson and the source box.
    std::vector<std::string> places;
    for (const harness::ProgramKey& k : harness::kKeys) {
        places.push_back(web::button(k.key));
    }
    places.insert(places.end(), {"#probe-x", "#probe-y", "#rule-on", "#lesson a", "#source"});
    for (const std::string& place : places) {
        SCOPED_TRACE("from " + place);
        browser.eval("document.querySelector('" + place + "').focus()");
        ASSERT_NE(focused(), "\"canvas\"");
        browser.eval("window.seen = 0");
        browser.pressOnScreen(harness::kShadingKey);
        browser.press(harness::kFullScreenKey);  // the driver's: a real one, not the program's,
                                                 // opens Firefox's help
        browser.pressOnScreen(harness::kQuitKey);
        ASSERT_TRUE(browser.waitFor("seen === 3"));
        // The fence: s from the canvas makes the picture smooth, had nothing
        // changed; then the canvas's s again, for the next place.
        browser.eval("canvas.focus({preventScroll: true})");
        browser.pressOnScreen(harness::kShadingKey);
        ASSERT_TRUE(shadingIs(kSmooth));
        EXPECT_EQ(browser.eval("[document.fullscreenElement, "
                               "document.getElementById('status').textContent]"),
                  R"([null,""])");
        browser.pressOnScreen(harness::kShadingKey);
        ASSERT_TRUE(shadingIs(kFlat));
    }
    // A button sends its key from anywhere.
    browser.eval("document.getElementById('probe-x').focus()");
    browser.command("clickon " + web::button(harness::kShadingKey));
    ASSERT_TRUE(shadingIs(kSmooth));
    for (const char* place : {"canvas", "body"}) {
        SCOPED_TRACE(std::string("from the ") + place);
        if (std::string(place) == "body") {
            browser.command("reload");
            ASSERT_TRUE(reloaded());
            browser.eval("document.activeElement.blur()");
        }
        browser.eval("canvas.focus({preventScroll: true})");
        if (std::string(place) == "body") {
            browser.eval("document.activeElement.blur()");
        }
        ASSERT_EQ(focused(), std::string("\"") + place + "\"");
        recordKeys();
        browser.pressOnScreen(harness::kShadingKey);
        ASSERT_TRUE(shadingIs(place == std::string("body") ? kSmooth : kFlat));
        browser.pressOnScreen(harness::kFullScreenKey);
        ASSERT_TRUE(browser.waitFor("document.fullscreenElement === screenBox"));
        browser.pressOnScreen(harness::kFullScreenKey);
        ASSERT_TRUE(browser.waitFor("document.fullscreenElement === null"));
        browser.pressOnScreen(harness::kQuitKey);
        ASSERT_TRUE(browser.waitFor("document.getElementById('status').textContent !== ''"));
        EXPECT_EQ(browser.eval("document.getElementById('status').textContent"),
                  web::quoted(web::endedLine()));
        EXPECT_EQ(browser.eval("keyLog"),
                  std::string("[[\"") + web::pageName(harness::kShadingKey) + "\",true],[\"" +
                      web::pageName(harness::kFullScreenKey) + "\",true],[\"" +
                      web::pageName(harness::kFullScreenKey) + "\",true],[\"" +
                      web::pageName(harness::kQuitKey) + "\",true]]");
        EXPECT_EQ(focused(), "\"again\"");
    }
    EXPECT_EQ(browser.eval("document.getElementById('again').textContent"),
              R"("Reload the page to start the program again")");
    browser.eval("window.mark = 1");
    browser.pressOnScreen("Enter");
    ASSERT_TRUE(browser.waitFor("window.mark === undefined", 30s)) << "the page was not reloaded";
    ASSERT_TRUE(reloaded());
    browser.press(harness::kShadingKey);
    EXPECT_TRUE(shadingIs(kSmooth));
}

// The browser's own keys stay the browser's wherever the keyboard is: the
// page cancels none of them (the driver's keys reach the page but not the
// browser's actions, so the events show it, as a listener that comes before
// the page's own sees them). In Firefox a real F5 reloads the page.
TEST_F(Keyboard, TheBrowsersOwnKeysAreNotCancelled)
{
    browser.command("reload window.keyLog = []; addEventListener('keydown', e => setTimeout(() =>"
                    " keyLog.push([e.key, e.defaultPrevented])), true)");
    ASSERT_TRUE(reloaded());
    const char* keys[] = {"F5", "F6", "F11", "F12", "Control+KeyL", "Alt+ArrowLeft"};
    for (const std::string& place : std::initializer_list<std::string>{
             "canvas.focus()", "document.activeElement.blur()",
             "document.querySelector('" + web::button(harness::kFullScreenKey) + "').focus()",
             "document.getElementById('source').focus()"}) {
        SCOPED_TRACE(place);
        browser.eval(place);
        browser.eval("keyLog.length = 0");
        for (const char* key : keys) {
            browser.press(key);
        }
        // The last key, whose effect is known, fences the ones before.
        browser.eval("canvas.focus({preventScroll: true})");
        browser.press(harness::kShadingKey);
        ASSERT_TRUE(browser.waitFor("keyLog.some(k => k[0] === 's')"));
        EXPECT_EQ(browser.eval("keyLog.map(k => k[0])"),
                  R"(["F5","F6","F11","F12","Control","l","Alt","ArrowLeft","s"])");
        EXPECT_EQ(browser.eval("keyLog.filter(k => k[1]).map(k => k[0])"), R"(["s"])");
        browser.press(harness::kShadingKey);
        ASSERT_TRUE(shadingIs(kFlat));
        // The log is written from a timeout after each key: the next place
        // empties it only once this s is in it.
        ASSERT_TRUE(browser.waitFor("keyLog.filter(k => k[0] === 's').length === 2"));
    }
    if (web::inFirefox()) {
        browser.eval("canvas.focus(); window.mark = 1");
        browser.pressOnScreen("F5");
        ASSERT_TRUE(browser.waitFor("window.mark === undefined", 30s)) << "F5 did not reload";
        EXPECT_TRUE(reloaded());
    }
}

// What a screen reader is told. The canvas is the program's window (an
// application, whose keys go to it), named, and described by what it now
// shows, from the program's own frames; the s button is pressed in smooth
// shading; the source box is a named region. Chromium gives its
// accessibility tree; Firefox gives its page, where the same comes from the
// ARIA attributes.
TEST_F(Access, CanvasButtonsAndSourceAreNamedAndFollowTheProgram)
{
    const std::string flat = web::viewWords(Shading::Flat);
    const std::string smooth = web::viewWords(Shading::Smooth);
    const std::string keys = " " + web::keysLine();
    const harness::ProgramKey& s = harness::programKey(harness::kShadingKey);
    const std::string sName =
        std::string(R"({"role":"button","name":")") + s.label + " " + s.button;
    auto exposed = [&](const std::string& selector) {
        if (!web::inFirefox()) {
            return browser.command("ax " + selector).value_or("");
        }
        return browser.eval(
            "(e => { const texts = a => (e.getAttribute(a) || '').split(' ').filter(Boolean)"
            ".map(id => document.getElementById(id).textContent).join(' ');"
            " return {role: e.getAttribute('role') || 'button',"
            " name: e.getAttribute('aria-label') || texts('aria-labelledby') ||"
            " [...e.childNodes].filter(n => !(n.getAttribute && n.getAttribute('aria-hidden')))"
            ".map(n => n.textContent).join(''),"
            " description: texts('aria-describedby') || undefined,"
            " pressed: e.hasAttribute('aria-pressed') ? e.getAttribute('aria-pressed') === 'true'"
            " : undefined}; })(document.querySelector('" +
            selector + "'))");
    };
    EXPECT_EQ(exposed("#canvas"), R"({"role":"application","name":"The program's window",)"
                                  R"("description":")" +
                                      flat + keys + "\"}");
    EXPECT_EQ(exposed(web::button(harness::kShadingKey)), sName + R"(","pressed":false})");
    EXPECT_EQ(exposed("#source"), R"({"role":"region","name":"The program: src/main.cpp"})");
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    EXPECT_EQ(exposed("#canvas"), R"({"role":"application","name":"The program's window",)"
                                  R"("description":")" +
                                      smooth + keys + "\"}");
    EXPECT_EQ(exposed(web::button(harness::kShadingKey)), sName + R"(","pressed":true})");
    // Once the program has ended, the canvas's description says so, and names
    // no keys any more.
    browser.press(harness::kQuitKey);
    ASSERT_TRUE(browser.waitFor("document.getElementById('status').textContent !== ''"));
    EXPECT_EQ(exposed("#canvas"), R"({"role":"application","name":"The program's window",)"
                                  R"("description":")" +
                                      web::endedLine() + " " + smooth + "\"}");
    browser.eval("canvas.focus()");
    // The keyboard's place shows: a ring round the canvas, in the page's
    // margin, of a colour that stands out from the page's white.
    EXPECT_EQ(browser.eval("document.activeElement === canvas && (s => [s.outlineStyle,"
                           " parseFloat(s.outlineWidth) + parseFloat(s.outlineOffset) >= 2,"
                           " s.outlineColor])(getComputedStyle(canvas))"),
              R"js(["solid",true,"rgb(26, 86, 196)"])js");
    EXPECT_EQ(browser.eval("document.querySelectorAll('main').length"), "1");
}

// Each change of shading and of full screen is said once by the page's live
// lines, and nothing else: the frames that full screen redraws say nothing
// again.
TEST_F(Access, LiveLinesSayEachChangeOnce)
{
    browser.eval("window.said = []; const lines = document.querySelectorAll('[aria-live], "
                 "[role=status]'); new MutationObserver(() => lines.forEach(l => {"
                 " if (l.textContent !== l.last) said.push([l.id, l.last = l.textContent]); }))"
                 ".observe(document.body, {subtree: true, childList: true, characterData: true});"
                 " lines.forEach(l => l.last = l.textContent)");
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(
        browser.waitForScene(Shading::Smooth, browser.screenWidth(), browser.screenHeight()));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Flat));
    browser.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
    EXPECT_EQ(browser.eval("said"),
              "[[\"shading\"," + web::quoted(web::shadingLine(Shading::Smooth)) +
                  R"(],["screen","Full screen: F1 brings back the page."],)"
                  R"(["screen","The canvas is back in the page."],["shading",)" +
                  web::quoted(web::shadingLine(Shading::Flat)) + "]]");
}

// Full screen takes with the canvas the line that says so, as a browser
// hides from screen readers what lies outside the full-screen element (WCAG
// 4.1.3), and the keyboard, for the F1 that brings the page back. On a touch
// screen, which has no F1, the line names the way out the device has: in
// Chromium a phone, in Firefox (which emulates none) a page told its pointer
// is a finger.
TEST_F(Access, FullScreenIsSaidFromInsideIt)
{
    browser.eval("document.getElementById('probe-x').focus()");
    browser.command("clickon " + web::button(harness::kFullScreenKey));
    ASSERT_TRUE(browser.waitFor("document.fullscreenElement === screenBox"));
    EXPECT_TRUE(browser.waitFor("document.getElementById('screen').textContent ==="
                                " 'Full screen: F1 brings back the page.'"));
    EXPECT_EQ(browser.eval("[screenBox.contains(document.getElementById('screen')),"
                           " document.activeElement === canvas]"),
              "[true,true]");
    if (!web::inFirefox()) {
        EXPECT_NE(browser.command("ax #screen").value_or("{}"), "{}")
            << "the line is hidden from screen readers";
    }
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitFor("document.fullscreenElement === null"));
    EXPECT_TRUE(browser.waitFor(
        "document.getElementById('screen').textContent === 'The canvas is back in the page.'"));

    if (web::inFirefox()) {
        browser.command("reload window.matchMedia = (m => q => q === '(pointer: coarse)' ?"
                        " {matches: true} : m(q))(window.matchMedia.bind(window))");
    } else {
        browser.command("emulate 360 740 3 phone");
    }
    ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
    browser.command(std::string(web::inFirefox() ? "clickon" : "tap") + " " +
                    web::button(harness::kFullScreenKey));
    ASSERT_TRUE(browser.waitFor("document.fullscreenElement === screenBox"));
    EXPECT_TRUE(browser.waitFor("document.getElementById('screen').textContent === 'Full screen:"
                                " Back, or the browser\\'s own way out of full screen, brings"
                                " back the page.'"))
        << browser.eval("document.getElementById('screen').textContent");
}

// The heading's line grows with its text (WCAG 1.4.4): at twice the text
// size the canvas stays clear of its letters.
TEST_F(Access, HeadingStaysClearOfTheCanvasAtTwiceTheTextSize)
{
    browser.eval("document.documentElement.style.fontSize = '200%'");
    EXPECT_TRUE(browser.waitFor("(() => { const r = document.createRange();"
                                " r.selectNodeContents(document.querySelector('h1'));"
                                " const t = r.getBoundingClientRect();"
                                " const c = canvas.getBoundingClientRect(); return t.height > 40 &&"
                                " (t.bottom <= c.top || t.left >= c.right); })()"))
        << browser.eval("(() => { const r = document.createRange();"
                        " r.selectNodeContents(document.querySelector('h1'));"
                        " return [r.getBoundingClientRect().bottom,"
                        " canvas.getBoundingClientRect().top]; })()");
}

// The Back button brings the page back from the browser's back/forward cache
// as it was left: the same document, not loaded again (so no second program
// runs), its program in smooth shading, as its frame shows, and its keys
// still the program's. A page the cache refused would come back loaded anew,
// in flat shading, with pageshow's persisted false. (Headless Chromium
// keeps even a page sent with Cache-Control: no-store; Firefox does not.)
TEST_F(Access, BackBringsThePageBackFromTheCacheAsItWasLeft)
{
    // Each load of the page counted for the tab, and each showing of it
    // recorded, persisted or not.
    browser.command("reload addEventListener('pageshow', e => (window.shows = window.shows ||"
                    " []).push(e.persisted)); if (location.protocol === 'http:')"
                    " sessionStorage.loads = Number(sessionStorage.loads || 0) + 1");
    ASSERT_TRUE(reloaded());
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    browser.eval("window.left = true");
    browser.command("leave");
    ASSERT_EQ(browser.eval("[location.protocol, typeof Module]"), R"(["data:","undefined"])");
    browser.command("back");
    EXPECT_EQ(browser.eval("[window.left, window.shows, sessionStorage.loads]"),
              R"([true,[false,true],"1"])");
    EXPECT_TRUE(shadingIs(kSmooth));
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Flat));
    EXPECT_TRUE(shadingIs(kFlat));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Flat, browser.screenWidth(), browser.screenHeight()));
    browser.press(harness::kFullScreenKey);
    EXPECT_TRUE(browser.waitForScene(Shading::Flat));
}

// axe-core finds nothing, at any impact, among its WCAG 2.2 A and AA rules
// and its best practices, in each state of the program.
TEST_F(Access, AxeFindsNothingInAnyState)
{
    EXPECT_EQ(browser.command("axe", 60s).value_or("?"), "[]") << "at the start";
    browser.command("click 200 299");
    ASSERT_TRUE(browser.waitFor("document.getElementById('rule').childElementCount > 0"));
    EXPECT_EQ(browser.command("axe", 60s).value_or("?"), "[]") << "with the probe's drawing";
    browser.eval("(f => { f.value = '900'; f.dispatchEvent(new Event('change')); })"
                 "(document.getElementById('probe-x'))");
    ASSERT_TRUE(browser.waitFor("document.getElementById('probe-error').textContent !== ''"));
    EXPECT_EQ(browser.command("axe", 60s).value_or("?"), "[]") << "with a value refused";
    browser.eval("rule.style.display = 'none'");  // the probe's drawing, over the frames
    browser.press(harness::kShadingKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    EXPECT_EQ(browser.command("axe", 60s).value_or("?"), "[]") << "in smooth shading";
    // The steps of a smooth pixel beside the picture, in a window of another shape.
    browser.eval(
        "(f => { f[0].value = 400; f[1].value = 300; f[1].dispatchEvent(new Event('change'));"
        " })([...document.querySelectorAll('#window-at input')])");
    ASSERT_TRUE(browser.waitFor("canvas.width === 400"));
    browser.eval(
        "(f => { f[0].value = 150; f[1].value = 100; f[1].dispatchEvent(new Event('change'));"
        " })([document.getElementById('probe-x'), document.getElementById('probe-y')])");
    ASSERT_TRUE(browser.waitFor("document.querySelector('#explain table') !== null"));
    EXPECT_EQ(browser.command("axe", 60s).value_or("?"), "[]")
        << "with a smooth pixel's steps, in a window of another shape";
    browser.eval(
        "(f => { f[0].value = 500; f[1].value = 500; f[1].dispatchEvent(new Event('change'));"
        " })([...document.querySelectorAll('#window-at input')])");
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(
        browser.waitForScene(Shading::Smooth, browser.screenWidth(), browser.screenHeight()));
    EXPECT_EQ(browser.command("axe", 60s).value_or("?"), "[]") << "in full screen";
    browser.press(harness::kFullScreenKey);
    ASSERT_TRUE(browser.waitForScene(Shading::Smooth));
    browser.press(harness::kQuitKey);
    ASSERT_TRUE(browser.waitFor("!document.getElementById('again').hidden"));
    EXPECT_EQ(browser.command("axe", 60s).value_or("?"), "[]") << "once the program has ended";
}

// Nothing of the probe's drawing lies over a control: before any probe the
// drawing is no size at all, and once it draws it covers the canvas alone.
TEST_F(Access, TheProbesDrawingCoversNoControl)
{
    const std::string covered =
        "(() => { const r = rule.getBoundingClientRect();"
        " return [...document.querySelectorAll('button, input, a[href], [tabindex]')]"
        ".filter(e => e !== canvas && e.getClientRects().length).filter(e => {"
        " const b = e.getBoundingClientRect(); return r.width > 0 && r.height > 0 &&"
        " b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom; })"
        ".map(e => e.id || e.dataset.key || e.tagName.toLowerCase()); })()";
    EXPECT_EQ(browser.eval(covered), "[]") << "before any probe";
    EXPECT_EQ(browser.eval("(r => [r.width, r.height])(rule.getBoundingClientRect())"), "[0,0]");
    browser.command("click 200 299");
    ASSERT_TRUE(browser.waitFor("rule.childElementCount > 0"));
    EXPECT_EQ(browser.eval(covered), "[]") << "with the probe's drawing";
    EXPECT_EQ(browser.eval("(r => [r.left, r.top, r.width, r.height].map(Math.round))"
                           "(rule.getBoundingClientRect())"),
              browser.eval("(r => [r.left, r.top, r.width, r.height].map(Math.round))"
                           "(canvas.getBoundingClientRect())"));
}

// Until the program's first frame the canvas says it is loading, and its
// buttons are disabled, as they have no program to send their keys to; then
// they work, the keyboard is on the canvas and the page has not scrolled.
// The program draws its first frame as its script runs, while the page is
// still being parsed; the page as it is just before is noted when the parser
// reaches the last script, as the parser runs what waits on the page's
// changes first.
TEST_F(Access, BeforeTheFirstFrameTheCanvasIsLoadingAndTheButtonsWait)
{
    browser.command(
        "reload (draw => { WebGLRenderingContext.prototype.drawArrays = function (...a) {"
        " window.firstDraw = window.firstDraw || document.readyState;"
        " return draw.apply(this, a); }; })(WebGLRenderingContext.prototype.drawArrays);"
        " new MutationObserver(() => { const canvas = document.getElementById('canvas');"
        " if (!window.before && document.scripts.length === 2) window.before ="
        " [canvas.getAttribute('aria-busy'), document.getElementById('view').textContent,"
        " document.getElementById('view').checkVisibility(),"
        " [...document.querySelectorAll('#buttons button')].every(b => b.disabled),"
        " document.getElementById('shading').textContent, document.activeElement === canvas];"
        " }).observe(document, {childList: true, subtree: true})");
    ASSERT_TRUE(running());
    EXPECT_EQ(browser.eval("before"), R"(["true","Loading the program…",true,true,"",false])");
    EXPECT_EQ(browser.eval("firstDraw"), "\"loading\"") << "the first frame waited for the page";
    EXPECT_TRUE(browser.waitFor("document.activeElement === canvas"));
    EXPECT_EQ(
        browser.eval("[canvas.hasAttribute('aria-busy'), view.textContent,"
                     " view.checkVisibility(),"
                     " [...document.querySelectorAll('#buttons button')].some(b => b.disabled),"
                     " scrollY]"),
        "[false," + web::quoted(web::viewWords(Shading::Flat)) + ",false,false,0]");
    browser.command("clickon " + web::button(harness::kShadingKey));
    EXPECT_TRUE(browser.waitForScene(Shading::Smooth));
}

// Without JavaScript the page says what it needs and where else to run the
// program; its buttons, which could do nothing, are disabled.
TEST(NoScript, ThePageSaysItNeedsJavaScriptAndWebGL)
{
    setenv("WEB_JAVASCRIPT", "off", 1);  // read by the driver as it starts
    Browser browser;
    unsetenv("WEB_JAVASCRIPT");
    const std::string text = browser.eval("document.querySelector('main').innerText");
    EXPECT_NE(text.find("JavaScript and WebGL"), std::string::npos) << text;
    EXPECT_NE(text.find("build the program from its source"), std::string::npos) << text;
    EXPECT_EQ(browser.eval("[document.getElementById('shading').textContent,"
                           " [...document.querySelectorAll('button')].every(b => b.disabled ||"
                           " b.hidden)]"),
              R"(["",true])");
    EXPECT_EQ(browser.problems(), "[]");
}

// A landscape phone, a small window and zooms of 200 % and 400 % (as CSS
// pixels of a 1280 x 800 window): the page loads without scrolling, with
// the whole square picture and its buttons in view, no wider than the
// window, and sharp.
TEST(Reflow, TheWholePictureAndItsButtonsFitEveryWindow)
{
    struct Case {
        int width, height;
        double scale;
    };
    Browser browser;
    for (const Case c :
         {Case{740, 360, 1}, Case{320, 256, 1}, Case{640, 400, 2}, Case{320, 200, 4}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " CSS px at " +
                     std::to_string(c.scale));
        browser.command("emulate " + std::to_string(c.width) + " " + std::to_string(c.height) +
                        " " + std::to_string(c.scale));
        browser.command("reload");
        ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
        // The buffer fitted to the room the page has laid out, the whole
        // square picture and its buttons in the window, no scrolling, and the
        // keyboard on the canvas. (Waited for: a window that changes as the
        // page loads is fitted again in the next frame.)
        EXPECT_TRUE(browser.waitFor(
            "(() => { const r = canvas.getBoundingClientRect();"
            " const b = document.getElementById('buttons').getBoundingClientRect();"
            " return canvas.width === Math.round(r.width * devicePixelRatio) && r.top >= 0 &&"
            " r.width === r.height && b.bottom <= innerHeight && scrollY === 0 &&"
            " document.documentElement.scrollWidth <= innerWidth &&"
            " document.activeElement === canvas; })()"))
            << browser.eval("(() => { const r = canvas.getBoundingClientRect();"
                            " return {buffer: canvas.width, canvas: [r.top, r.width, r.height],"
                            " buttons: document.getElementById('buttons')"
                            ".getBoundingClientRect().bottom, scroll: [scrollX, scrollY],"
                            " page: document.documentElement.scrollWidth,"
                            " window: [innerWidth, innerHeight, devicePixelRatio],"
                            " focus: document.activeElement.id}; })()");
        const std::string buffer = browser.eval("canvas.width");
        const int pixels = std::stoi(buffer);
        EXPECT_EQ(browser.eval("canvas.height"), buffer);
        ASSERT_TRUE(browser.waitForScene(Shading::Flat, pixels, pixels));
        EXPECT_EQ(blendedPixels(browser.shot()), 0) << "the picture is resampled";
    }
    EXPECT_EQ(browser.problems(), "[]");
}

// The canvas on whole device pixels and its edges sharp, as the screen
// shows them (in Firefox its X server, in Chromium its own shot).
void expectSharp(Browser& browser)
{
    const std::string box = browser.eval(
        "(r => [canvas.width, canvas.height, devicePixelRatio, r.left, r.top, r.width])"
        "(canvas.getBoundingClientRect())");
    SCOPED_TRACE("buffer, density and box " + box);
    // Waited for: a layout that moves the canvas (a scroll bar that comes)
    // is followed by a fit at the next animation frame.
    EXPECT_TRUE(browser.waitFor("(r => [r.left, r.top, r.width, r.height].every(v =>"
                                " Math.abs(v * devicePixelRatio - Math.round(v * devicePixelRatio))"
                                " < 0.05))(canvas.getBoundingClientRect())"))
        << browser.eval(
               "(r => [r.left, r.top, r.width, r.height])(canvas.getBoundingClientRect())");
    const int pixels = std::stoi(browser.eval("canvas.width"));
    harness::Frame frame;
    ASSERT_TRUE(harness::waitUntil([&] {
        frame = browser.screenShot();
        return frame.width == pixels && !harness::sceneMismatch(frame, Shading::Flat);
    })) << harness::matchesScene(frame, Shading::Flat).message();
    EXPECT_EQ(blendedPixels(frame), 0)
        << "the picture is resampled (frame saved as " << frame.save("resampled") << ")";
}

// At the densities of common zooms and screens the canvas covers whole
// device pixels, so its edges stay sharp. In Firefox the page is zoomed for
// real, with Ctrl++ from the keyboard eight times, through Firefox's own
// steps from 110 % (where a CSS pixel is 60/55 device pixels), and seen on
// its X server (Firefox's own shots of a zoomed page are in CSS pixels).
// Headless Chromium has no zoom of its own: here its densities are emulated,
// as its developer tools do, at the ones where its emulation, which places
// the canvas on whole CSS pixels, can put it on whole device pixels.
TEST(Sharp, EdgesAreSharpAtEveryZoom)
{
    Browser browser;
    ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
    if (web::inFirefox()) {
        for (int step = 1; step <= 8; ++step) {
            SCOPED_TRACE("zoomed in " + std::to_string(step) + " times");
            browser.eval("window.before = devicePixelRatio; canvas.focus()");
            browser.pressOnScreen("Control+Equal");
            ASSERT_TRUE(browser.waitFor("devicePixelRatio > before && canvas.width === "
                                        "Math.round(canvas.getBoundingClientRect().width * "
                                        "devicePixelRatio)"));
            std::cout << "zoomed to " << browser.eval("devicePixelRatio")
                      << " device pixels per CSS pixel\n";
            expectSharp(browser);
        }
    }
    for (const double scale :
         web::inFirefox() ? std::vector<double>{} : std::vector<double>{1.25, 1.75, 2.5}) {
        SCOPED_TRACE("emulated at " + std::to_string(scale));
        browser.command("emulate 1024 768 " + std::to_string(scale));
        browser.command("reload");
        ASSERT_TRUE(browser.waitFor("devicePixelRatio === " + std::to_string(scale) +
                                        " && canvas.width === 500 * devicePixelRatio",
                                    30s));
        expectSharp(browser);
    }
    EXPECT_EQ(browser.problems(), "[]");
}

// On screens scaled by 110 %, 133 %, 170 % and 175 %, where a CSS pixel is no
// whole number of device pixels, the canvas covers whole device pixels and
// its edges stay sharp. Each browser starts at the density, as such a
// screen's scale starts it, and lays the page out in device pixels: Chromium
// at the density given, Firefox at the nearest 60/n (12/11, 4/3, 12/7 and
// 30/17). Where the page has room (always in Chromium's 1024 x 768 CSS
// pixels), the canvas is the most whole device pixels that the 500 CSS
// pixels asked for hold.
TEST(Sharp, EdgesAreSharpOnScreensOfEveryScale)
{
    for (const double density : {1.1, 4.0 / 3, 1.7, 1.75}) {
        std::ostringstream given;
        given.precision(8);
        given << density;
        SCOPED_TRACE("started at " + given.str());
        setenv("WEB_DENSITY", given.str().c_str(), 1);  // read by the driver as it starts
        Browser browser;
        unsetenv("WEB_DENSITY");
        ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
        // Chromium keeps the density as a float, Firefox as 60 of its units to
        // a CSS pixel over a whole number of them to a device pixel.
        const double expected =
            web::inFirefox() ? 60 / std::round(60 / density) : static_cast<float>(density);
        EXPECT_NEAR(std::stod(browser.eval("devicePixelRatio")), expected, 1e-6);
        ASSERT_TRUE(browser.waitFor("canvas.width === "
                                    "Math.round(canvas.getBoundingClientRect().width * "
                                    "devicePixelRatio)"));
        // The size asked for, where the page's style leaves it the room.
        const bool room = browser.eval("(s => parseFloat(s.maxHeight) >= 500 &&"
                                       " document.querySelector('main').clientWidth >= 500)"
                                       "(getComputedStyle(canvas))") == "true";
        EXPECT_TRUE(room || web::inFirefox()) << "Chromium's window has room for 500 CSS px";
        if (room) {
            EXPECT_EQ(browser.eval("canvas.width"),
                      std::to_string(static_cast<int>(std::floor(500 * expected + 1e-3))));
        }
        std::cout << "at " << browser.eval("devicePixelRatio") << " device pixels per CSS pixel:"
                  << " a buffer of " << browser.eval("canvas.width") << " pixels\n";
        expectSharp(browser);
        EXPECT_EQ(browser.problems(), "[]");
    }
}

}  // namespace
