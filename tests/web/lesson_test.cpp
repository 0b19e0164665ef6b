// The lesson on the page, as docs/lesson.md has it (its headings and tables,
// its links working where the site is), and every exercise's page: the
// exercise's text from the lesson, its change as a diff, its neighbours and
// its patch, its program drawing what the lesson promises, its listing the
// patched source with the patch's lines marked.
#include "browser.h"
#include "lesson.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

using harness::Rgb;
using harness::Shading;
using web::Browser;
using namespace std::chrono_literals;

std::string json(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& t : texts) {
        out += (out.empty() ? "" : ",") + web::quoted(t);
    }
    return "[" + out + "]";
}

// The texts of the elements `selector` finds, whitespace collapsed, as JSON.
std::string texts(Browser& browser, const std::string& selector)
{
    return browser.eval("[...document.querySelectorAll('" + selector +
                        "')].map(e => e.textContent.replace(/\\s+/g, ' ').trim())");
}

// Every link of the page leads somewhere: to an element of this page, or to
// a page the site serves (and an element there, if it names one).
const char* kDeadLinks =
    "(async () => { const dead = []; for (const a of document.querySelectorAll('a[href]')) {"
    " const url = new URL(a.href); const id = decodeURIComponent(url.hash.slice(1));"
    " if (url.origin + url.pathname === location.origin + location.pathname) {"
    " if (id && !document.getElementById(id)) dead.push(a.getAttribute('href')); continue; }"
    " const answer = await fetch(url); const text = await answer.text();"
    " if (!answer.ok || (id && !text.includes(' id=\"' + id + '\"')))"
    " dead.push(a.getAttribute('href')); } return dead; })()";

// The program as committed, on the main page, once it runs.
class LessonPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
    }
    void TearDown() override { EXPECT_EQ(browser.problems(), "[]") << "errors in the page"; }

    Browser browser;
};

// Each ## heading of the lesson is a heading of the page's lesson, in order
// (one level down: the page has its own h1), and each table of it a table,
// cell for cell.
TEST_F(LessonPage, EveryHeadingAndTableOfTheLessonIsOnThePage)
{
    const web::Lesson lesson = web::readLesson();
    std::vector<std::string> headings;
    for (const web::Section& s : lesson.sections) {
        if (s.level == 2) {
            headings.push_back(web::inlineText(s.heading));
        }
    }
    ASSERT_GE(headings.size(), 3U) << "docs/lesson.md has hardly a heading";
    EXPECT_EQ(texts(browser, "#lesson h3"), json(headings));

    std::string tables;
    for (const web::Table& t : lesson.tables) {
        std::string rows = "[" + json([&] {
                               std::vector<std::string> header;
                               for (const auto& cell : t.header) {
                                   header.push_back(web::inlineText(cell));
                               }
                               return header;
                           }());
        for (const auto& row : t.rows) {
            std::vector<std::string> cells;
            for (size_t i = 0; i < t.header.size(); ++i) {
                cells.push_back(i < row.size() ? web::inlineText(row[i]) : "");
            }
            rows += "," + json(cells);
        }
        tables += (tables.empty() ? "" : ",") + rows + "]";
    }
    ASSERT_GE(lesson.tables.size(), 2U) << "docs/lesson.md has hardly a table";
    EXPECT_EQ(browser.eval("[...document.querySelectorAll('#lesson table')].map(t => [...t.rows]"
                           ".map(r => [...r.cells].map(c => c.textContent.replace(/\\s+/g, ' ')"
                           ".trim())))"),
              "[" + tables + "]");
}

// The lesson's links lead where the site is: a link to one of its own
// sections leads there, one to an exercise's patch is the patch, a file of
// the site to download, the README the site's own page of it and the
// exercises' folder the site's page of that (the build told no address of
// the sources; Site.LinksLeadToTheSourcesWhereTheBuildNamesThem has one);
// every link of the page, the README's page and the folder's page leads
// somewhere. Each paragraph that links to an answer is followed by a link
// to the answer's page.
TEST_F(LessonPage, ItsLinksLeadToItsSectionsThePatchesTheReadmeAndTheExercisesPages)
{
    EXPECT_EQ(browser.eval(kDeadLinks), "[]") << "links that lead nowhere";
    EXPECT_EQ(browser.eval(
                  "[...document.querySelectorAll('#lesson a')].map(a =>"
                  " a.getAttribute('href')).filter(h => !/^(#|exercises\\/[a-z0-9-]+"
                  "\\.(patch|html(\\?probe=\\d+,\\d+,(flat|smooth))?)$|exercises\\/index\\.html$|"
                  "README\\.html$)/.test(h))"),
              "[]")
        << "links to what the site does not hold";
    EXPECT_EQ(browser.eval("[...document.querySelectorAll('#lesson a')].filter(a => a.textContent"
                           " === 'README').map(a => a.getAttribute('href'))"),
              R"(["README.html","README.html"])")
        << "the lesson's link and the page's note of where its commands run";
    EXPECT_EQ(browser.eval("[...document.querySelectorAll('#lesson a')].filter(a => a.textContent"
                           " === 'docs/exercises/').map(a => a.getAttribute('href'))"),
              R"(["exercises/index.html"])");
    const std::string lesson = web::fileContents(LESSON_MD);
    for (const std::string& name : web::exercises()) {
        SCOPED_TRACE(name);
        if (lesson.find("(exercises/" + name + ".patch)") == std::string::npos) {
            continue;
        }
        const std::string patch = "'#lesson p a[href=\"exercises/" + name + ".patch\"]'";
        EXPECT_EQ(browser.eval("[...document.querySelectorAll(" + patch +
                               ")].every(a =>"
                               " a.hasAttribute('download'))"),
                  "true");
        EXPECT_EQ(browser.eval("fetch('exercises/" + name + ".patch').then(r => r.text())"),
                  web::quoted(web::fileContents(web::patchFile(name))))
            << "the site's patch is not docs/exercises/" << name << ".patch";
        EXPECT_EQ(browser.eval("fetch('exercises/" + name +
                               ".patch').then(r => r.headers.get('Content-Type'))"),
                  "\"text/plain; charset=utf-8\"")
            << "the patch is not sent as plain text";
        EXPECT_EQ(browser.eval("[...document.querySelectorAll(" + patch +
                               ")].every(a =>"
                               " a.parentElement.nextElementSibling.querySelector("
                               "'a[href=\"exercises/" +
                               name + ".html\"]'))"),
                  "true")
            << "a paragraph that links to " << name << ".patch is not followed by its page's link";
    }
    // The site's own pages of the README and the folder.
    for (const char* page : {"README.html", "exercises/index.html"}) {
        SCOPED_TRACE(page);
        Browser other(page);
        EXPECT_EQ(other.eval(kDeadLinks), "[]") << "links that lead nowhere";
        EXPECT_EQ(other.command("axe", 60s).value_or("?"), "[]");
        EXPECT_EQ(other.problems(), "[]");
    }
}

// An answer as the lesson has it, for the page that runs it: the section
// whose paragraphs link to its patch, and which of that section's answers
// it is (a section with more than one is an exercise of steps).
struct Answer {
    std::string name;
    const web::Section* section = nullptr;
    size_t step = 0;     // from 1
    size_t steps = 0;    // of its section
    size_t through = 0;  // the paragraphs of its text: up to the one that links to it, or all
    std::string title;
};

// The answers, in the lesson's order.
std::vector<Answer> answers(const web::Lesson& lesson)
{
    std::vector<Answer> found;
    const auto names = web::exercises();
    for (const web::Section& s : lesson.sections) {
        std::vector<std::pair<std::string, size_t>> linked;
        for (size_t i = 0; i < s.paragraphs.size(); ++i) {
            static const std::regex kPatch(R"(\(exercises/([a-z0-9-]+)\.patch\))");
            const std::string& p = s.paragraphs[i];
            for (std::sregex_iterator m(p.begin(), p.end(), kPatch), end; m != end; ++m) {
                const std::string name = (*m)[1];
                if (std::find(names.begin(), names.end(), name) != names.end() &&
                    std::none_of(linked.begin(), linked.end(),
                                 [&](const auto& l) { return l.first == name; })) {
                    linked.emplace_back(name, i + 1);
                }
            }
        }
        for (size_t k = 0; k < linked.size(); ++k) {
            const std::string heading = web::inlineText(s.heading);
            found.push_back({linked[k].first, &s, k + 1, linked.size(),
                             k + 1 < linked.size() ? linked[k].second : s.paragraphs.size(),
                             linked.size() > 1 ? heading + ": step " + std::to_string(k + 1) +
                                                     " of " + std::to_string(linked.size())
                                               : heading});
        }
    }
    return found;
}

// Each exercise's page (each patch in docs/exercises/ has one, whatever
// their number) teaches it: its own title and heading (a step's numbered);
// the exercise's whole text from the lesson, each paragraph and the code to
// type (for a step, up to the paragraph that links to its answer), its
// figure aside (the picture is the answer itself); then its change as a
// diff, every line the patch removes and adds, the changes to code in the
// first view of a 1440 x 900 screen and those to comments folded; the
// listing below it, src/main.cpp with the patch applied, the lines the
// patch adds marked; the answers before and after it in the lesson linked;
// its patch a file to download; where the sources are. Its program draws
// the colours the lesson's table of quoted pixels gives it, in each
// shading, and its words name no colour it does not draw; its links lead
// somewhere; axe-core finds nothing.
TEST(ExercisePages, EachTeachesItsExerciseAndDrawsWhatTheLessonPromises)
{
    const web::Lesson lesson = web::readLesson();
    const auto quoted = web::quotedPixels(lesson);
    const auto all = answers(lesson);
    ASSERT_EQ(all.size(), web::exercises().size()) << "a patch that no section links to";
    std::vector<std::string> titles;
    for (size_t i = 0; i < all.size(); ++i) {
        const Answer& a = all[i];
        SCOPED_TRACE("exercises/" + a.name + ".html");
        Browser browser("exercises/" + a.name + ".html");
        browser.command("emulate 1440 900 1");
        browser.command("reload");
        ASSERT_TRUE(browser.waitFor("document.getElementById('shading').textContent !== ''", 30s));
        EXPECT_EQ(texts(browser, "h1"), json(std::vector<std::string>{a.title}));
        EXPECT_EQ(browser.eval("document.title"),
                  web::quoted(a.title + " · 08 - Color and Shading"));
        titles.push_back(a.title);

        // The text: the lesson's paragraphs but its figures, and its code.
        std::vector<std::string> paragraphs;
        for (size_t p = 0; p < a.through; ++p) {
            if (a.section->paragraphs[p].rfind("![", 0) != 0) {
                paragraphs.push_back(web::inlineText(a.section->paragraphs[p]));
            }
        }
        EXPECT_EQ(browser.eval("[...document.querySelectorAll('#exercise > p')].slice(0, " +
                               std::to_string(paragraphs.size()) +
                               ").map(e => e.textContent.replace(/\\s+/g, ' ').trim())"),
                  json(paragraphs));
        std::vector<std::string> code;
        for (const web::Code& c : a.section->code) {
            if (c.after <= a.through) {
                code.push_back(c.text);
            }
        }
        EXPECT_EQ(browser.eval("[...document.querySelectorAll('#exercise > pre')].map(e =>"
                               " e.textContent)"),
                  json(code));
        EXPECT_EQ(browser.eval("document.querySelectorAll('#exercise img').length"), "0");

        // The change: every line the patch removes and adds, in its order.
        std::vector<std::string> removed;
        std::vector<std::string> added;
        std::istringstream patch(web::fileContents(web::patchFile(a.name)));
        for (std::string line; std::getline(patch, line);) {
            if (line.rfind("-", 0) == 0 && line.rfind("---", 0) != 0) {
                removed.push_back(line);
            } else if (line.rfind("+", 0) == 0 && line.rfind("+++", 0) != 0) {
                added.push_back(line);
            }
        }
        EXPECT_EQ(
            browser.eval("[...document.querySelectorAll('#diff del')].map(e => e.textContent)"),
            json(removed));
        EXPECT_EQ(
            browser.eval("[...document.querySelectorAll('#diff ins')].map(e => e.textContent)"),
            json(added));
        // The changes to code in the first view; those to comments alone folded.
        EXPECT_EQ(
            browser.eval("(() => { const lines = [...document.querySelectorAll("
                         "'#diff del, #diff ins')]; const code = lines.filter(l =>"
                         " !/^.\\s*(\\/\\/.*)?$/.test(l.textContent)); return [code.length > 0,"
                         " code.every(l => !l.closest('details') && l.getBoundingClientRect()"
                         ".bottom <= innerHeight), lines.filter(l => l.closest('details'))"
                         ".every(l => /^.\\s*(\\/\\/.*)?$/.test(l.textContent))]; })()"),
            "[true,true,true]")
            << "changes to code out of the first view, or folded, or code folded with comments";

        const auto source = web::patchedSource(a.name);
        ASSERT_TRUE(source);
        EXPECT_EQ(browser.eval("document.getElementById('source').textContent === " +
                               web::quoted(*source)),
                  "true")
            << "the listing is not src/main.cpp with " << a.name << ".patch applied";
        EXPECT_EQ(browser.eval("[...document.querySelectorAll('#source mark')].map(m => "
                               "m.textContent)"),
                  json(web::addedLines(a.name)));
        EXPECT_EQ(
            browser.eval("document.getElementById('diff').compareDocumentPosition("
                         "document.getElementById('source')) & Node.DOCUMENT_POSITION_FOLLOWING"),
            "4")
            << "the listing does not come after the change";

        // The answers before and after it, its patch, where the sources are.
        EXPECT_EQ(browser.eval("[...document.querySelectorAll('nav a[rel]')].map(l => l.rel + ' ' +"
                               " l.getAttribute('href'))"),
                  json([&] {
                      std::vector<std::string> around;
                      if (i > 0) {
                          around.push_back("prev " + all[i - 1].name + ".html");
                      }
                      if (i + 1 < all.size()) {
                          around.push_back("next " + all[i + 1].name + ".html");
                      }
                      return around;
                  }()));
        EXPECT_EQ(browser.eval("fetch(document.querySelector('#exercise a[download][href=\"" +
                               a.name + ".patch\"]').href).then(r => r.text())"),
                  web::quoted(web::fileContents(web::patchFile(a.name))));
        EXPECT_NE(texts(browser, "#exercise p.run").find("run in a copy of the project's sources"),
                  std::string::npos)
            << texts(browser, "#exercise p.run");

        for (const Shading s : {Shading::Flat, Shading::Smooth}) {
            if (s == Shading::Smooth) {
                browser.eval("canvas.focus({preventScroll: true})");
                browser.press(harness::kShadingKey);
                ASSERT_TRUE(browser.waitFor(
                    "document.getElementById('shading').textContent.startsWith('Smooth')"));
                browser.eval("new Promise(r => requestAnimationFrame(() => "
                             "requestAnimationFrame(r)))");
            }
            const harness::Frame frame = browser.shot();
            ASSERT_EQ(frame.width, 500);
            for (const web::QuotedPixel& q : quoted) {
                if (q.program == a.name && q.shading == s) {
                    EXPECT_TRUE(frame.at(q.x, q.y).near(q.drawn, 1))
                        << "pixel (" << q.x << ", " << q.y << ") in " << harness::name(s)
                        << " shading is " << frame.at(q.x, q.y).str() << ", the lesson says "
                        << q.drawn.str() << " (frame saved as " << frame.save(a.name) << ")";
                }
            }
            // Each colour the shading line and the canvas's description name
            // is one some pixel shows, within 12 levels (smooth shading
            // comes that near a corner's colour at the pixel by the corner).
            for (const std::string id : {"shading", "view"}) {
                const std::string words =
                    browser.eval("document.getElementById('" + id + "').textContent");
                const struct {
                    const char* name;
                    Rgb colour;
                } named[] = {{"red", {255, 0, 0}},    {"green", {0, 255, 0}},
                             {"blue", {0, 0, 255}},   {"yellow", {255, 255, 0}},
                             {"cyan", {0, 255, 255}}, {"magenta", {255, 0, 255}}};
                for (const auto& n : named) {
                    if (std::regex_search(words, std::regex(std::string("\\b") + n.name + "\\b")) &&
                        std::none_of(frame.pixels.begin(), frame.pixels.end(),
                                     [&](const Rgb& p) { return p.near(n.colour, 12); })) {
                        ADD_FAILURE() << "the " << id << " line names " << n.name
                                      << ", which no pixel shows: " << words << " (frame saved as "
                                      << frame.save(a.name) << ")";
                    }
                }
            }
        }
        EXPECT_EQ(browser.eval(kDeadLinks), "[]") << "links that lead nowhere";
        EXPECT_EQ(browser.command("axe", 60s).value_or("?"), "[]");
        EXPECT_EQ(browser.problems(), "[]");
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::adjacent_find(titles.begin(), titles.end()), titles.end())
        << "two exercises' pages share a title";
}

}  // namespace
