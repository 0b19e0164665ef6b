// The site as the build leaves it: the main page's budget, gzipped; and the
// site's links to the sources where the build names their address.
#include "browser.h"
#include "lesson.h"
#include "page.h"

#include <cstdio>
#include <iostream>
#include <regex>
#include <set>

extern char** environ;

namespace {

using web::fileContents;
using web::gzippedSize;

// The main page's budget, gzipped, as the build measures it into budget.json
// beside the budgets web/CMakeLists.txt gives it: the program's code (its
// script, the module inside), and the page as a whole, the script and the
// lesson inside (the lesson's figures are files of their own, loaded only
// when read). What is measured is what is sent: the script is in the page
// as built, and the page's figure is the size of its gzip copy.
TEST(Site, MainPageStaysWithinItsBudgetGzipped)
{
    const std::string dir = WEB_SITE_DIR;
    const std::string budget = fileContents(dir + "/budget.json");
    long sizes[4] = {};
    ASSERT_EQ(
        std::sscanf(budget.c_str(),
                    R"({"gzipped":{"script":%ld,"page":%ld},"budget":{"script":%ld,"page":%ld}})",
                    &sizes[0], &sizes[1], &sizes[2], &sizes[3]),
        4)
        << dir << "/budget.json: " << budget;
    const std::string site = fileContents(dir + "/index.html");
    const std::string script = fileContents(dir + "/web/color-and-shading.js");
    ASSERT_FALSE(site.empty() || script.empty())
        << "index.html or web/color-and-shading.js missing from " << dir;
    EXPECT_NE(site.find("<script>" + script + "</script>"), std::string::npos)
        << "the page does not hold the program's script as built";
    EXPECT_EQ(sizes[1], static_cast<long>(fileContents(dir + "/index.html.gz").size()))
        << "the page's figure is not its gzip copy's size";
    // The script's figure is a gzip of the script as built: zopfli's, a few
    // percent under zlib's own.
    const auto zlib = static_cast<long>(gzippedSize(script));
    EXPECT_LE(sizes[0], zlib) << "the script's figure is over zlib's " << zlib;
    EXPECT_GE(sizes[0], zlib * 9 / 10) << "the script's figure is far under zlib's " << zlib;
    std::cout << "the program's script: " << script.size() << " bytes, " << sizes[0]
              << " gzipped, of " << sizes[2] << "\nthe page: " << site.size() << " bytes, "
              << sizes[1] << " gzipped, of " << sizes[3] << "\n";
    EXPECT_LE(sizes[0], sizes[2]) << "the program's script is over its budget";
    EXPECT_LE(sizes[1], sizes[3]) << "the page is over its budget";
}

// Built with the address of the project's sources (WEB_SOURCES_URL, here
// as web/site.js is given it), the lesson's links to the README and to the
// exercises' folder lead there, as do the README's links to the rest of the
// repository; the patches stay the site's own files, and the note of where
// the lesson's commands run names the address.
TEST(Site, LinksLeadToTheSourcesWhereTheBuildNamesThem)
{
    const harness::TempDir dir;
    const std::string sources = "https://example.org/color-and-shading/blob/main/";
    std::string names;
    for (const std::string& name : web::exercises()) {
        names += (names.empty() ? "" : ",") + name;
    }
    const std::string site = WEB_SITE_DIR;
    std::vector<std::string> env{"NODE_PATH=" WEB_TERSER_DIR};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("NODE_PATH=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    harness::Process siteJs(
        {NODE_PROGRAM, PROJECT_DIR "/web/site.js", "--template=" PROJECT_DIR "/web/index.html",
         "--lesson=" LESSON_MD, "--cmark=" CMARK_GFM, "--source=" + site + "/web/main.cpp",
         "--script=" + site + "/web/color-and-shading.js", "--out=" + dir.path() + "/index.html",
         "--exercises=" + names, "--site=" + dir.path(), "--budget-script=1", "--budget-page=1",
         "--sources=" + sources},
        env, dir.path() + "/site.log");
    ASSERT_TRUE(harness::exitedWith(siteJs.waitExit(std::chrono::seconds(60)), 0))
        << fileContents(dir.path() + "/site.log");
    // The links of a page, by their words.
    auto links = [](const std::string& html) {
        std::multimap<std::string, std::string> found;
        static const std::regex kLink(R"re(<a href="([^"]*)"[^>]*>([\s\S]*?)</a>)re");
        for (std::sregex_iterator m(html.begin(), html.end(), kLink), end; m != end; ++m) {
            found.emplace(std::regex_replace((*m)[2].str(), std::regex("<[^>]*>"), ""), (*m)[1]);
        }
        return found;
    };
    const auto page = links(fileContents(dir.path() + "/index.html"));
    const auto readme = links(fileContents(dir.path() + "/README.html"));
    auto hrefs = [](const std::multimap<std::string, std::string>& all, const std::string& words) {
        std::set<std::string> found;
        for (auto [at, end] = all.equal_range(words); at != end; ++at) {
            found.insert(at->second);
        }
        return found;
    };
    EXPECT_EQ(hrefs(page, "README"), std::set<std::string>{sources + "README.md"});
    EXPECT_EQ(hrefs(page, "docs/exercises/"), std::set<std::string>{sources + "docs/exercises/"});
    EXPECT_EQ(hrefs(page, "red-last.patch"), std::set<std::string>{"exercises/red-last.patch"});
    EXPECT_EQ(hrefs(page, sources), std::set<std::string>{sources})
        << "the note of where the commands run does not name the sources";
    EXPECT_EQ(hrefs(readme, "docs/capture.sh"), std::set<std::string>{sources + "docs/capture.sh"});
    EXPECT_EQ(hrefs(readme, "src/main.cpp"), std::set<std::string>{sources + "src/main.cpp"});
}

}  // namespace
