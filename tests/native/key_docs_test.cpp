// The KeyDocs suite: the keys as the docs list them, against the keys of
// contract.h: README.md's table of keys, and the Windows download's text on
// them (README.txt), which the Windows build writes from that table
// (windows/readme.cmake), in the CRLF lines Notepad shows; and that writing
// itself, on a fixture.
#include "harness.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace harness;

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where a list of keys names them: the key, and the line it is on.
struct Named {
    std::string key;
    int line;
};

// Each key of kKeys named in `named`, in order, and nothing else; or what
// differs, with `file` and the line.
::testing::AssertionResult namesTheKeys(const std::vector<Named>& named, const std::string& file,
                                        int end)
{
    const size_t keys = sizeof kKeys / sizeof kKeys[0];
    for (size_t i = 0; i < keys || i < named.size(); ++i) {
        if (i >= named.size()) {
            return ::testing::AssertionFailure()
                   << file << ", line " << end << ": the list of keys ends where kKeys ("
                   << kContractFile << ") has " << kKeys[i].label;
        }
        if (i >= keys || named[i].key != kKeys[i].label) {
            return ::testing::AssertionFailure()
                   << file << ", line " << named[i].line << ": the key " << named[i].key
                   << " where kKeys (" << kContractFile << ") has "
                   << (i < keys ? kKeys[i].label : "no more keys");
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// The table under "## Keys": its first column, without Markdown's marks, is
// the labels of kKeys in their order.
TEST(KeyDocs, ReadmesTableNamesEachKeyOfTheContractInItsOrder)
{
    std::istringstream in(fileText(std::string(SOURCE_DIR) + "/README.md"));
    std::vector<Named> named;
    int n = 0;
    int rows = 0;
    bool in_section = false;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (line.rfind("## ", 0) == 0) {
            in_section = line == "## Keys";
            continue;
        }
        if (!in_section || line.rfind('|', 0) != 0) {
            if (rows > 0) {
                break;
            }
            continue;
        }
        // The heading's row and the rule under it first.
        if (++rows <= 2) {
            continue;
        }
        std::string key = line.substr(1, line.find('|', 1) - 1);
        std::string plain;
        for (const char c : key) {
            if (c != '`' && c != ' ') {
                plain += c;
            }
        }
        named.push_back({plain, n});
    }
    ASSERT_GT(rows, 2) << "README.md has no table of keys under \"## Keys\"";
    EXPECT_TRUE(namesTheKeys(named, "README.md", n));
}

// The text windows/readme.cmake writes from `readme` and the template, or
// nothing and a test failure.
std::string windowsText(const TempDir& dir, const std::string& readme)
{
    const std::string out = dir.path() + "/README.txt";
    const std::string source = SOURCE_DIR;
    Process make({CMAKE_PROGRAM, "-DREADME=" + readme,
                  "-DTEMPLATE=" + source + "/windows/README.txt.in", "-DOUT=" + out, "-P",
                  source + "/windows/readme.cmake"},
                 {}, dir.path() + "/make.log");
    if (!exitedWith(make.waitExit(), 0)) {
        ADD_FAILURE() << "windows/readme.cmake failed on " << readme << ": "
                      << fileText(dir.path() + "/make.log");
        return "";
    }
    return fileText(out);
}

// A table of keys as the Windows text has it, from a fixture: each key in a
// column of its own, what it does as plain text (Markdown's marks and a sign
// Notepad's fonts may lack put plainly, a semicolon kept), wrapped under
// itself, in CRLF lines.
TEST(KeyDocs, WindowsTextIsTheTableInPlainWrappedCrlfLines)
{
    TempDir dir;
    const std::string text =
        windowsText(dir, std::string(SOURCE_DIR) + "/tests/native/fixtures/keys-readme.md");
    const std::string table = "Keys\r\n"
                              "  s       a short effect; with a semicolon\r\n"
                              "  F1      an effect long enough that it goes on past the end of a "
                              "line of the\r\n"
                              "          text, which wraps it under itself, 500 x 500\r\n"
                              "  Escape  quit\r\n";
    EXPECT_NE(text.find(table), std::string::npos) << text;
}

// What the Windows build writes from the template and README.md's table:
// every line ends in CRLF, and under "Keys" each key of kKeys begins a line,
// in order, what it does after it (and on lines indented under it).
TEST(KeyDocs, WindowsTextListsEachKeyOfTheContractInCrlfLines)
{
    TempDir dir;
    const std::string text = windowsText(dir, std::string(SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(text.empty());
    std::vector<Named> named;
    int n = 0;
    bool keys = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "README.txt's last line has no line ending";
        ++n;
        ASSERT_TRUE(end > at && text[end - 1] == '\r')
            << "README.txt, line " << n << ", ends in LF alone, where Notepad needs CRLF";
        const std::string line = text.substr(at, end - 1 - at);
        at = end + 1;
        if (line == "Keys") {
            keys = true;
        } else if (keys && line.rfind("          ", 0) != 0) {
            if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') {
                break;
            }
            named.push_back({line.substr(2, line.find(' ', 2) - 2), n});
        }
    }
    ASSERT_TRUE(keys) << "README.txt has no line \"Keys\" (windows/README.txt.in)";
    EXPECT_TRUE(namesTheKeys(named, "README.txt (from windows/README.txt.in and README.md)", n));
}
