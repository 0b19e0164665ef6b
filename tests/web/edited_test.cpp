// The page built from an edited src/main.cpp, as a learner who edits the
// program and builds the page again gets it: the shading line and the probe
// tell of what the edited program draws, and the layer draws it as OpenGL 1.1
// would.
#include "browser.h"
#include "lesson.h"
#include "page.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using harness::Rgb;
using harness::Shading;
using web::Browser;
using namespace std::chrono_literals;

std::string fileContents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the site in `copy`, a copy of the project (configured first, if
// asked); whether it built, the build's output in `log`.
bool runBuild(const fs::path& copy, bool configure, std::string& log)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    const std::string file = (copy / "build.log").string();
    std::vector<std::vector<std::string>> steps{
        {CMAKE_PROGRAM, "--build", (copy / "build-web").string()}};
    if (configure) {
        steps.insert(steps.begin(), {CMAKE_PROGRAM, "-S", copy.string(), "--preset", "web",
                                     "-DWEB_USE_CLOSURE=OFF"});
    }
    for (const auto& step : steps) {
        harness::Process build(step, env, file);
        const bool built = harness::exitedWith(build.waitExit(120s), 0);
        log = fileContents(file);
        if (!built) {
            return false;
        }
    }
    return true;
}

// The project's web build (its CMake files and presets, web/ without the
// Closure Compiler, which only makes the script smaller, and the lesson
// without the exercises, whose pages an edited program needs not) with
// src/main.cpp replaced by `source` and whatever `more` adds to the copy,
// configured and built in `dir`, as `cmake --preset web` builds the page.
// The site's folder, or nothing and a test failure.
std::optional<std::string> buildSite(const harness::TempDir& dir, const std::string& source,
                                     const std::function<void(const fs::path&)>& more = {})
{
    const fs::path project = fs::path(MAIN_SOURCE).parent_path().parent_path();
    const fs::path copy = dir.path();
    fs::copy(project / "CMakeLists.txt", copy);
    fs::copy(project / "CMakePresets.json", copy);
    fs::create_directories(copy / "web");
    for (const auto& entry : fs::directory_iterator(project / "web")) {
        if (entry.path().filename() != "closure") {
            fs::copy(entry.path(), copy / "web" / entry.path().filename(),
                     fs::copy_options::recursive);
        }
    }
    fs::create_directories(copy / "src");
    std::ofstream(copy / "src" / "main.cpp", std::ios::binary) << source;
    fs::create_directories(copy / "docs");
    fs::copy(project / "docs" / "lesson.md", copy / "docs");
    fs::copy(project / "docs" / "figures", copy / "docs" / "figures", fs::copy_options::recursive);
    if (more) {
        more(copy);
    }
    std::string log;
    if (!runBuild(copy, true, log)) {
        ADD_FAILURE() << "the edited program's page did not build:\n" << log;
        return std::nullopt;
    }
    return (copy / "build-web").string();
}

// `source` with `lines` replaced by `by`.
std::string edited(std::string source, const std::string& lines, const std::string& by)
{
    const auto at = source.find(lines);
    if (at == std::string::npos) {
        ADD_FAILURE() << "src/main.cpp no longer has these lines:\n" << lines;
        return source;
    }
    return source.replace(at, lines.size(), by);
}

// The lines of display() in src/main.cpp that send the triangle's vertices,
// between its glBegin(GL_TRIANGLES) and glEnd: each vertex's lines up to its
// glVertex3f (its colour and its place), in the order sent, as the edits
// below move them.
struct Display {
    std::string begin;                  // the glBegin line
    std::vector<std::string> vertices;  // each vertex's lines
    std::string end;                    // the glEnd line
    std::string all() const
    {
        std::string text = begin;
        for (const std::string& v : vertices) {
            text += v;
        }
        return text + end;
    }
};

Display display(const std::string& source)
{
    Display d;
    const std::string begin = "glBegin(GL_TRIANGLES);\n";
    const auto at = source.find(begin);
    const auto end = source.find("glEnd();\n", at);
    if (at == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "src/main.cpp sends no triangle between glBegin(GL_TRIANGLES) and glEnd";
        return d;
    }
    const auto lineStart = source.rfind('\n', at) + 1;
    d.begin = source.substr(lineStart, at + begin.size() - lineStart);
    const auto endStart = source.rfind('\n', end) + 1;
    d.end = source.substr(endStart, end + 9 - endStart);
    std::istringstream lines(source.substr(at + begin.size(), endStart - at - begin.size()));
    std::string line;
    std::string vertex;
    while (std::getline(lines, line)) {
        vertex += line + "\n";
        if (line.find("glVertex") != std::string::npos) {
            d.vertices.push_back(vertex);
            vertex.clear();
        }
    }
    if (d.vertices.size() != 3 || !vertex.empty()) {
        ADD_FAILURE() << "display() in src/main.cpp sends " << d.vertices.size()
                      << " vertices, each its lines up to its glVertex, not the 3 of kTriangle";
    }
    return d;
}

// src/main.cpp with its first vertex, red, sent last.
std::string redLast(const std::string& source)
{
    const Display d = display(source);
    Display last = d;
    if (!last.vertices.empty()) {
        std::rotate(last.vertices.begin(), last.vertices.begin() + 1, last.vertices.end());
    }
    return edited(source, d.all(), last.all());
}

// The corners' colours of the program with its first vertex sent last.
std::vector<Rgb> redLastColours()
{
    return {harness::kTriangle[1].colour, harness::kTriangle[2].colour,
            harness::kTriangle[0].colour};
}

// The probe's words for a flat triangle, vertex `vertex` of `sent`, in
// the colour `c`.
std::string flatProbe(const std::string& which, int vertex, int sent, const Rgb& c)
{
    return "Flat shading: " + which + " takes the colour of its provoking vertex, vertex " +
           std::to_string(vertex) + " of the " + std::to_string(sent) +
           " sent between glBegin and glEnd: " + harness::colourName(c) + " " + c.str() + ".";
}

class Edited : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (browser) {
            EXPECT_EQ(browser->problems(), "[]") << "errors in the page";
        }
    }
    // The page of src/main.cpp as `edit` makes it, once it shows its first frame.
    ::testing::AssertionResult open(const std::function<std::string(std::string)>& edit)
    {
        const auto site = buildSite(dir, edit(fileContents(MAIN_SOURCE)));
        if (!site) {
            return ::testing::AssertionFailure() << "no page";
        }
        browser = std::make_unique<Browser>("index.html", *site);
        auto up = browser->waitFor("document.getElementById('shading').textContent !== ''", 30s);
        browser->eval("rule.style.display = 'none'");  // the probe's drawing, over the frames
        return up;
    }
    std::string text(const std::string& id)
    {
        return browser->eval("document.getElementById('" + id + "').textContent");
    }
    // The probe's words for pixel (x, y) of the 500 x 500 window, clicked,
    // once they tell of it; and the frame's pixel there, which they must show.
    std::string probe(int x, int y)
    {
        browser->command("click " + std::to_string(x) + " " + std::to_string(499 - y));
        const std::string at = "Pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") ";
        EXPECT_TRUE(browser->waitFor("document.getElementById('probe').textContent.startsWith('" +
                                     at + "')"))
            << text("probe");
        const harness::Frame frame = browser->shot();
        const std::string words = text("probe");
        if (frame.width != 500 || frame.height != 500) {
            ADD_FAILURE() << "the canvas is " << frame.width << " x " << frame.height;
            return words;
        }
        const std::string shows = "shows " + frame.at(x, y).str() + ". ";
        EXPECT_NE(words.find(shows), std::string::npos)
            << words << " (the frame has " << frame.at(x, y).str() << ", saved as "
            << frame.save("probed") << ")";
        return words;
    }

    // Probes pixel (x, y) and expects its words to hold `words`.
    void expectProbe(int x, int y, const std::string& words)
    {
        const std::string said = probe(x, y);
        EXPECT_NE(said.find(words), std::string::npos) << said;
    }

    harness::TempDir dir;
    std::unique_ptr<Browser> browser;
};

// The pixels of `frame` that are none of `colours`.
long pixelsBut(const harness::Frame& frame, std::initializer_list<Rgb> colours)
{
    long other = 0;
    for (const Rgb& p : frame.pixels) {
        other += std::find(colours.begin(), colours.end(), p) == colours.end();
    }
    return other;
}

// The README's exercise: the red vertex moved to the end of display. Flat
// shading takes the last vertex's colour, so the triangle is red, and the
// page says so; smooth shading keeps each corner's colour where it was.
TEST_F(Edited, RedVertexLastMakesTheFlatTriangleRedAndThePageSaysSo)
{
    ASSERT_TRUE(open(redLast));
    const std::vector<Rgb> colours = redLastColours();
    EXPECT_EQ(text("shading"), web::quoted(web::shadingLine(Shading::Flat, colours)));
    const harness::Frame flat = browser->shot();
    EXPECT_EQ(pixelsBut(flat, {harness::kBackground, colours.back()}), 0)
        << "pixels neither " << harness::colourName(colours.back())
        << " nor the background (frame saved as " << flat.save("flat") << ")";
    expectProbe(200, 200, flatProbe("the triangle", 3, 3, colours.back()));

    browser->press(harness::kShadingKey);
    ASSERT_TRUE(browser->waitForScene(Shading::Smooth));
    EXPECT_EQ(text("shading"), web::quoted(web::shadingLine(Shading::Smooth, colours)));
    // The weights of the pixel's centre, corner by corner in the order sent.
    const harness::Place p = harness::place(500, 500, 200, 200);
    char weights[160];
    std::snprintf(weights, sizeof weights,
                  "Smooth shading: the weights of its centre are %.3f for the %s corner, %.3f "
                  "for the %s corner and %.3f for the %s corner",
                  p.weight[1], harness::colourName(colours[0]).c_str(), p.weight[2],
                  harness::colourName(colours[1]).c_str(), p.weight[0],
                  harness::colourName(colours[2]).c_str());
    expectProbe(200, 200, weights);
}

// The exercise with a fourth vertex and GL_TRIANGLE_STRIP: the strip's two
// triangles are flat in the colours of their own provoking vertices, the
// last of each: the first (red, green, blue) blue, the second (green, blue
// and the new yellow vertex) yellow, with no blend between them.
TEST_F(Edited, TriangleStripWithAFourthVertexIsTwoFlatTrianglesInTwoColours)
{
    ASSERT_TRUE(open([](const std::string& source) {
        const Display d = display(source);
        Display strip = d;
        strip.begin = edited(d.begin, "GL_TRIANGLES", "GL_TRIANGLE_STRIP");
        strip.vertices.emplace_back("    glColor3f(1.0F, 1.0F, 0.0F);\n"
                                    "    glVertex3f(0.75F, 0.75F, 0.0F);\n");
        return edited(source, d.all(), strip.all());
    }));
    const Rgb yellow{255, 255, 0};
    const Rgb& last = harness::kTriangle[2].colour;
    expectProbe(200, 200, "shows " + last.str() + ". " + flatProbe("triangle 1", 3, 4, last));
    expectProbe(300, 300, "shows " + yellow.str() + ". " + flatProbe("triangle 2", 4, 4, yellow));
    const harness::Frame flat = browser->shot();
    EXPECT_EQ(pixelsBut(flat, {harness::kBackground, last, yellow}), 0)
        << "pixels neither " << harness::colourName(last)
        << ", yellow nor the background (frame saved as " << flat.save("flat") << ")";
    EXPECT_EQ(text("shading"),
              "\"Flat shading: each primitive takes the colour of its provoking vertex.\"");
}

// Every other kind of primitive of OpenGL 1.1 but points, drawn flat by a
// display edited to draw one of each in its own part of the window, each
// vertex in its own colour: each line, triangle or quad takes the colour of
// its last vertex, but a polygon and the segment that closes a line loop take
// their first vertex's.
TEST_F(Edited, EachKindOfPrimitiveIsFlatInItsProvokingVertexsColour)
{
    struct Vertex {
        const char* colour;  // as glColor3f takes it
        double x;            // in the scene
        double y;
    };
    const char* red = "1.0F, 0.0F, 0.0F";
    const char* green = "0.0F, 1.0F, 0.0F";
    const char* blue = "0.0F, 0.0F, 1.0F";
    const char* yellow = "1.0F, 1.0F, 0.0F";
    const char* magenta = "1.0F, 0.0F, 1.0F";
    const char* cyan = "0.0F, 1.0F, 1.0F";
    const std::vector<std::pair<const char*, std::vector<Vertex>>> primitives{
        {"GL_QUADS",
         {{red, 0.05, 0.05}, {green, 0.3, 0.05}, {blue, 0.3, 0.3}, {yellow, 0.05, 0.3}}},
        {"GL_POLYGON",
         {{red, 0.4, 0.05}, {green, 0.65, 0.05}, {blue, 0.65, 0.3}, {yellow, 0.4, 0.3}}},
        {"GL_TRIANGLE_FAN",
         {{red, 0.7, 0.05}, {green, 0.95, 0.05}, {blue, 0.95, 0.3}, {magenta, 0.7, 0.3}}},
        {"GL_QUAD_STRIP",
         {{red, 0.05, 0.4},
          {green, 0.05, 0.65},
          {blue, 0.3, 0.4},
          {yellow, 0.3, 0.65},
          {cyan, 0.55, 0.4},
          {magenta, 0.55, 0.65}}},
        // Lines through the centres of a row or a column of pixels.
        {"GL_LINES", {{red, 0.6, 0.701}, {green, 0.95, 0.701}}},
        {"GL_LINE_LOOP",
         {{red, 0.101, 0.801},
          {green, 0.901, 0.801},
          {blue, 0.901, 0.951},
          {yellow, 0.101, 0.951}}},
    };
    std::string drawn;
    for (const auto& [mode, vertices] : primitives) {
        drawn += std::string("    glBegin(") + mode + ");\n";
        for (const Vertex& v : vertices) {
            char lines[120];
            std::snprintf(lines, sizeof lines,
                          "    glColor3f(%s);\n    glVertex3f(%gF, %gF, 0.0F);\n", v.colour, v.x,
                          v.y);
            drawn += lines;
        }
        drawn += "    glEnd();\n";
    }
    ASSERT_TRUE(open(
        [&](const std::string& source) { return edited(source, display(source).all(), drawn); }));
    EXPECT_EQ(text("shading"),
              "\"Flat shading: each primitive takes the colour of its provoking vertex.\"");
    struct Sample {
        const char* where;
        int x;  // pixel, from the lower left of the 500 x 500 window
        int y;
        Rgb colour;
    };
    const Sample samples[] = {
        {"the quad", 87, 87, {255, 255, 0}},
        {"the polygon", 262, 87, {255, 0, 0}},
        {"the fan's first triangle", 450, 50, {0, 0, 255}},
        {"the fan's second triangle", 375, 125, {255, 0, 255}},
        {"the quad strip's first quad", 87, 262, {255, 255, 0}},
        {"the quad strip's second quad", 212, 262, {255, 0, 255}},
        {"the line", 387, 350, {0, 255, 0}},
        {"the loop's first segment", 250, 400, {0, 255, 0}},
        {"the loop's second segment", 450, 437, {0, 0, 255}},
        {"the loop's third segment", 250, 475, {255, 255, 0}},
        {"the segment that closes the loop", 50, 437, {255, 0, 0}},
    };
    // The probe tells the polygon's rule: its lower triangle, the third drawn
    // (the quad is two), in the colour of the first vertex sent.
    expectProbe(280, 60, "shows (255, 0, 0). " + flatProbe("triangle 3", 1, 4, Rgb{255, 0, 0}));
    const harness::Frame frame = browser->shot();
    ASSERT_EQ(frame.width, 500);
    for (const Sample& sample : samples) {
        EXPECT_EQ(frame.at(sample.x, sample.y), sample.colour)
            << sample.where << " at (" << sample.x << ", " << sample.y << ") is "
            << frame.at(sample.x, sample.y).str() << ", not " << sample.colour.str()
            << " (frame saved as " << frame.save("flat") << ")";
    }

    // Smooth, every one is drawn, blending: the segment that closes the loop
    // runs from yellow to red, and at (50, 437) it is 0.507 of the way.
    browser->press(harness::kShadingKey);
    ASSERT_TRUE(browser->waitFor(
        "document.getElementById('shading').textContent.startsWith('Smooth shading')"));
    const harness::Frame smooth = browser->shot();
    ASSERT_EQ(smooth.width, 500);
    for (const Sample& sample : samples) {
        EXPECT_NE(smooth.at(sample.x, sample.y), harness::kBackground)
            << sample.where << " is not drawn (frame saved as " << smooth.save("smooth") << ")";
    }
    EXPECT_TRUE(smooth.at(50, 437).near({255, 126, 0}, harness::kTolerance))
        << smooth.at(50, 437).str() << " (frame saved as " << smooth.save("smooth") << ")";
}

// The page lists the very source its program was built from, whatever
// happens to a build: one that fails before the page is written (the
// program does not compile) or while it is written (the lesson shows a
// figure that is not there) leaves the site as it was, listing and program
// alike; the next build that succeeds brings both of the new source.
TEST_F(Edited, ThePageListsTheSourceItsProgramIsBuiltFrom)
{
    const std::string committed = fileContents(MAIN_SOURCE);
    const auto site = buildSite(dir, committed);
    ASSERT_TRUE(site);
    const fs::path copy = dir.path();
    const std::string before = fileContents(*site + "/index.html");
    const std::string redLastSource = "// The red vertex last.\n" + redLast(committed);
    const std::string lesson = fileContents(copy / "docs" / "lesson.md");
    struct Failure {
        const char* what;
        std::string source;
        std::string lesson;
    } failures[] = {
        {"a source that does not compile", redLastSource + "this is no C++;\n", lesson},
        {"a page that cannot be written", redLastSource,
         lesson + "\n![Not there](figures/none.png)\n"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        std::ofstream(copy / "src" / "main.cpp", std::ios::binary) << f.source;
        std::ofstream(copy / "docs" / "lesson.md", std::ios::binary) << f.lesson;
        std::string log;
        ASSERT_FALSE(runBuild(copy, false, log)) << log;
        EXPECT_TRUE(fileContents(*site + "/index.html") == before) << "the site changed";
    }
    std::ofstream(copy / "docs" / "lesson.md", std::ios::binary) << lesson;
    std::string log;
    ASSERT_TRUE(runBuild(copy, false, log)) << log;
    browser = std::make_unique<Browser>("index.html", *site);
    ASSERT_TRUE(browser->waitFor("document.getElementById('shading').textContent !== ''", 30s));
    EXPECT_EQ(browser->eval("document.getElementById('source').textContent.startsWith('// The "
                            "red vertex last.')"),
              "true");
    EXPECT_EQ(text("shading"), web::quoted(web::shadingLine(Shading::Flat, redLastColours())));
}

// A learner's own edit in a git checkout, the red vertex moved last by hand
// (so that no exercise's answer applies to the working copy): the main page
// runs and lists the edit and says in a line that it differs from the
// committed program; an exercise's page is its answer applied to the
// committed program, as before. The committed program's page has no line.
TEST_F(Edited, AnEditedProgramsPageSaysSoAndItsExercisesKeepTheCommittedOne)
{
    if (web::inFirefox()) {
        GTEST_SKIP() << "which source each page is built from is the build's, the same for both "
                        "browsers, and building the site is most of the test: Chromium's run "
                        "shows it";
    }
    const std::string committed = fileContents(MAIN_SOURCE);
    const std::string byHand = "// The red vertex last, by hand.\n" + redLast(committed);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.push_back("GIT_CEILING_DIRECTORIES=" + dir.path());
    const auto site = buildSite(dir, byHand, [&](const fs::path& copy) {
        fs::create_directories(copy / "docs" / "exercises");
        fs::copy(fs::path(EXERCISES_DIR) / "red-last.patch", copy / "docs" / "exercises");
        std::ofstream(copy / "src" / "main.cpp", std::ios::binary) << committed;
        for (const std::vector<std::string>& git : std::vector<std::vector<std::string>>{
                 {"init", "-q"},
                 {"add", "src/main.cpp"},
                 {"-c", "user.name=test", "-c", "user.email=test@localhost", "commit", "-qm",
                  "p"}}) {
            std::vector<std::string> argv{"git", "-C", copy.string()};
            argv.insert(argv.end(), git.begin(), git.end());
            harness::Process p(argv, env, (copy / "git.log").string());
            ASSERT_TRUE(harness::exitedWith(p.waitExit(30s), 0)) << fileContents(copy / "git.log");
        }
        std::ofstream(copy / "src" / "main.cpp", std::ios::binary) << byHand;
    });
    ASSERT_TRUE(site);
    const std::string exercise = fileContents(*site + "/exercises/red-last.html");
    EXPECT_EQ(exercise.find("by hand"), std::string::npos)
        << "the exercise's page lists the working copy, not the committed program";
    // The answer's lines, the first vertex's sent again last, each marked.
    const std::vector<std::string> sent = display(committed).vertices;
    ASSERT_FALSE(sent.empty());
    std::istringstream moved(sent.front());
    for (std::string line; std::getline(moved, line);) {
        EXPECT_NE(exercise.find("<mark>" + line + "</mark>"), std::string::npos)
            << "the exercise's page does not mark the answer's line " << line;
    }
    EXPECT_EQ(exercise.find("id=\"edited\""), std::string::npos);

    browser = std::make_unique<Browser>("index.html", *site);
    ASSERT_TRUE(browser->waitFor("document.getElementById('shading').textContent !== ''", 30s));
    EXPECT_EQ(text("edited"), "\"" + web::kEditedLine + "\"");
    EXPECT_EQ(browser->eval("document.getElementById('source').textContent.startsWith('// The "
                            "red vertex last, by hand.')"),
              "true");
    EXPECT_EQ(text("shading"), web::quoted(web::shadingLine(Shading::Flat, redLastColours())));

    // The committed program again: no line.
    std::ofstream(dir.path() + "/src/main.cpp", std::ios::binary) << committed;
    std::string log;
    ASSERT_TRUE(runBuild(dir.path(), false, log)) << log;
    EXPECT_EQ(fileContents(*site + "/index.html").find("id=\"edited\""), std::string::npos);
}

// A figure of the lesson (`![words](figures/NAME.png)` in docs/lesson.md, a
// PNG under docs/) is a file of the site: copied beside the page, listed in
// site-files.txt, so the server sends it, and shown with its size, so
// nothing moves when it comes, only once it nears the view. The page's budget
// holds the page alone.
TEST_F(Edited, TheLessonsFiguresAreFilesOfTheSiteLoadedOnlyWhenNear)
{
    harness::Frame figure;
    figure.width = 40;
    figure.height = 30;
    figure.pixels.assign(40 * 30, harness::kBlue);
    const auto site = buildSite(dir, fileContents(MAIN_SOURCE), [&](const fs::path& copy) {
        fs::create_directories(copy / "docs" / "figures");
        ASSERT_TRUE(figure.write((copy / "docs" / "figures" / "test-figure.png").string()));
        std::ofstream(copy / "docs" / "lesson.md", std::ios::app)
            << "\n![A test figure, all blue](figures/test-figure.png)\n";
    });
    ASSERT_TRUE(site);
    EXPECT_NE(fileContents(*site + "/site-files.txt").find("\nfigures/test-figure.png\n"),
              std::string::npos)
        << fileContents(*site + "/site-files.txt");
    EXPECT_EQ(fileContents(*site + "/figures/test-figure.png"),
              fileContents(dir.path() + "/docs/figures/test-figure.png"));
    EXPECT_NE(
        fileContents(*site + "/budget.json")
            .find("\"page\":" + std::to_string(fileContents(*site + "/index.html.gz").size())),
        std::string::npos);

    browser = std::make_unique<Browser>("index.html", *site);
    ASSERT_TRUE(browser->waitFor("document.getElementById('shading').textContent !== ''", 30s));
    // The lesson's last figure, far below the window.
    const std::string img =
        "document.querySelector('#lesson img[src=\"figures/test-figure.png\"]')";
    EXPECT_EQ(browser->eval("(i => [i.getAttribute('src'), i.alt, i.getAttribute('width'),"
                            " i.getAttribute('height'), i.loading])(" +
                            img + ")"),
              R"(["figures/test-figure.png","A test figure, all blue","40","30","lazy"])");
    const std::string fetched = "performance.getEntriesByType('resource').some(r =>"
                                " r.name.endsWith('/figures/test-figure.png'))";
    EXPECT_EQ(browser->eval(fetched), "false") << "the figure was loaded before it was near";
    browser->eval(img + ".scrollIntoView()");
    EXPECT_TRUE(browser->waitFor(img + ".complete && " + img + ".naturalWidth === 40"));
    EXPECT_EQ(browser->eval(fetched), "true");
    EXPECT_EQ(browser->eval("fetch(" + img + ".src).then(r => r.headers.get('content-type'))"),
              "\"image/png\"");
}

}  // namespace
