// The page built from an edited src/main.cpp, as a learner who edits the
// program and builds the page again gets it: the shading line and the probe
// tell of what the edited program draws, and the layer draws it as OpenGL 1.1
// would.
#include "browser.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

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

// The project's web build (its CMake files and presets and web/, without the
// Closure Compiler, which only makes the script smaller) with src/main.cpp
// replaced by `source`, configured and built in `dir`, as `cmake --preset
// web` builds the page. The site's folder, or nothing and a test failure.
std::optional<std::string> buildSite(const harness::TempDir& dir, const std::string& source)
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

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    const std::string log = (copy / "build.log").string();
    const std::vector<std::vector<std::string>> steps{
        {CMAKE_PROGRAM, "-S", copy.string(), "--preset", "web", "-DWEB_USE_CLOSURE=OFF"},
        {CMAKE_PROGRAM, "--build", (copy / "build-web").string()}};
    for (const auto& step : steps) {
        harness::Process build(step, env, log);
        if (!harness::exitedWith(build.waitExit(120s), 0)) {
            ADD_FAILURE() << "the edited program's page did not build:\n" << fileContents(log);
            return std::nullopt;
        }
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

const std::string kRedVertex = "    glColor3f(1.0F, 0.0F, 0.0F);\n"
                               "    glVertex3f(0.25F, 0.25F, 0.0F);\n";
const std::string kBlueVertex = "    glColor3f(0.0F, 0.0F, 1.0F);\n"
                                "    glVertex3f(0.25F, 0.75F, 0.0F);\n";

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
        return browser->waitFor("document.getElementById('shading').textContent !== ''", 30s);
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

    harness::TempDir dir;
    std::unique_ptr<Browser> browser;
};

// The README's exercise: the red vertex moved to the end of display. Flat
// shading takes the last vertex's colour, so the triangle is red, and the
// page says so; smooth shading keeps each corner's colour where it was.
TEST_F(Edited, RedVertexLastMakesTheFlatTriangleRedAndThePageSaysSo)
{
    ASSERT_TRUE(open([](std::string source) {
        return edited(edited(source, kRedVertex, ""), kBlueVertex, kBlueVertex + kRedVertex);
    }));
    EXPECT_EQ(text("shading"),
              "\"Flat shading: the triangle takes the colour of its last vertex, red.\"");
    const harness::Frame flat = browser->shot();
    long other = 0;
    for (const Rgb& p : flat.pixels) {
        other += p != harness::kBackground && p != Rgb{255, 0, 0};
    }
    EXPECT_EQ(other, 0) << "pixels neither red nor the background (frame saved as "
                        << flat.save("flat") << ")";
    EXPECT_NE(probe(200, 200).find("Flat shading: the triangle takes the colour of its provoking "
                                   "vertex, its last, vertex 3: red (255, 0, 0)."),
              std::string::npos)
        << text("probe");

    browser->press("KeyS");
    ASSERT_TRUE(browser->waitForScene(Shading::Smooth));
    EXPECT_EQ(text("shading"), "\"Smooth shading: the green, blue and red of the corners blend "
                               "across the triangle.\"");
    EXPECT_NE(probe(200, 200).find("Smooth shading: the weights of its centre are 0.302 for the "
                                   "green corner, 0.302 for the blue corner and 0.396 for the "
                                   "red corner"),
              std::string::npos)
        << text("probe");
}

}  // namespace
