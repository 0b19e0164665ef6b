#include "platform.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace harness::platform {

// Under Wine the program is a Windows process, and Windows processes need a
// Wine prefix (a Windows installation of their own). The suite makes one before
// the first test, in its folder: that takes seconds and most of a gigabyte.
// Each test runs in a copy of it made of hard links, apart from the registry
// files, which Wine rewrites: a different prefix has its own wineserver, so a
// test's Windows processes, their desktop and their keyboard focus are its own.
// The suite's folder also holds the frame's measurements (see windowsFrame).
namespace {
const std::string kSuiteDir = WINE_SUITE_DIR;

std::string prefixIn(const TempDir& home)
{
    return home.path() + "/wine";
}

// Debian's Wine puts its server's socket in a folder whose name it keeps in the
// prefix's `wineserver` file (readable by its owner alone, or Wine replaces it),
// relative to TMPDIR, or to /tmp when TMPDIR is not set. TMPDIR would move that
// folder, but Debian's Wine 10 aborts whenever TMPDIR is set (it frees the
// string getenv gave it), so the folder is named here instead, in `dir`, and
// Wine runs without TMPDIR. The Isolation test shows where Wine writes.
void keepServerIn(const std::string& prefix, const std::string& dir)
{
    namespace fs = std::filesystem;
    const fs::path file = prefix + "/wineserver";
    fs::remove(file);  // in a copy, a link to the suite's own
    std::ofstream(file) << ".." << dir;
    fs::permissions(file, fs::perms::owner_read);
}

void copyPrefix(const std::string& to)
{
    namespace fs = std::filesystem;
    const fs::path from = kSuiteDir + "/prefix";
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::create_hard_links |
                 fs::copy_options::copy_symlinks);
    for (const auto& entry : fs::directory_iterator(from)) {
        if (entry.path().extension() == ".reg") {
            const fs::path own = to / entry.path().filename();
            fs::remove(own);
            fs::copy_file(entry.path(), own);
        }
    }
}

struct Insets {
    int left;
    int top;
    int right;
    int bottom;
};
}  // namespace

std::vector<std::string> command(const std::string& program)
{
    if (!kWine) {
        return {program};
    }
    return {"wine", program};
}

void addEnvironment(std::vector<std::string>& env, const TempDir& home)
{
    if (!kWine) {
        return;
    }
    const std::string prefix = prefixIn(home);
    if (!std::filesystem::exists(prefix)) {
        copyPrefix(prefix);
        keepServerIn(prefix, home.path() + "/wineserver");
    }
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const std::string& e) { return e.rfind("TMPDIR=", 0) == 0; }),
              env.end());
    env.push_back("WINEPREFIX=" + prefix);
    // Wine's own diagnostics off: whatever remains on stderr is the program's.
    env.emplace_back("WINEDEBUG=-all");
    // No offer to install Mono or Gecko, and no menu entries written anywhere.
    env.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d");
}

void finish(const TempDir& home)
{
    if (!kWine || !std::filesystem::exists(prefixIn(home))) {
        return;
    }
    // The wineserver, and Wine's services with it, would stay a few seconds
    // after the program; nothing a test starts may outlive it.
    auto env = childEnvironment("", home.path());
    addEnvironment(env, home);
    for (const char* step : {"-k", "-w"}) {
        Process server({"wineserver", step}, env, home.path() + "/wineserver.log");
        server.waitExit();
    }
}

std::string unexpectedOutput(const std::string& output)
{
    if (!kWine) {
        return "";
    }
    // Windows freeglut takes DISPLAY for the name of a display device, which
    // Wine does not know, and says so on every start; the screen's size comes
    // from elsewhere and is right all the same.
    static const char* const notice[] = {
        "fgPlatformInitialize: CreateDC failed, Screen size info may be incorrect",
        "This is quite likely caused by a bad '-display' parameter"};
    std::istringstream lines(output);
    std::string line;
    std::string rest;
    while (std::getline(lines, line)) {
        bool expected = line.empty();
        for (const char* n : notice) {
            expected = expected || line.find(n) != std::string::npos;
        }
        if (!expected) {
            rest += line + "\n";
        }
    }
    return rest;
}

Geometry windowsFrame(const Geometry& client)
{
    // The border and caption depend on Wine's version and its settings, so the
    // suite asks Wine for them once (AdjustWindowRectEx for GLUT's window style)
    // rather than knowing them: left, top, right and bottom, in pixels.
    static const auto insets = [] {
        std::ifstream in(kSuiteDir + "/frame-insets");
        int left = -1;
        int top = -1;
        int right = -1;
        int bottom = -1;
        if (!(in >> left >> top >> right >> bottom)) {
            throw std::runtime_error("no frame measurements in " + kSuiteDir + "/frame-insets");
        }
        return Insets{left, top, right, bottom};
    }();
    return {client.x - insets.left, client.y - insets.top,
            client.width + insets.left + insets.right, client.height + insets.top + insets.bottom};
}

}  // namespace harness::platform
