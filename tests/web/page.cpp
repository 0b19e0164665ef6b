/*
 * Builds the sentences the web tests expect the page to show, along with selectors, failure hints
 * and a gzip size. The wording comes from the harness's key table, scene and quit status, so a
 * change there changes what the tests demand. The Scene overloads reduce a scene to its shading
 * and corner colours, then hand over to the overloads that do the wording.
 */
#include "page.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

namespace web {

namespace {

// "red", "red and green", "red, green and blue".
std::string listed(const std::vector<harness::Rgb>& colours)
{
    std::string words;
    for (size_t i = 0; i < colours.size(); ++i) {
        words += (i == 0                    ? ""
                  : i + 1 == colours.size() ? " and "
                                            : ", ") +
                 harness::colourName(colours[i]);
    }
    return words;
}

}  // namespace

std::string keysLine()
{
    std::string line = "Keys:";
    for (const harness::ProgramKey& k : harness::kKeys) {
        // "Keys:" is 5 characters long, so the first key follows a space and later ones a comma.
        line += std::string(line.size() > 5 ? ", " : " ") + k.label + " " + k.does;
    }
    return line + ".";
}

std::string shadingLine(harness::Shading s, const std::vector<harness::Rgb>& corners)
{
    // Flat shading reads corners.back(), so `corners` must not be empty.
    if (s == harness::Shading::Flat) {
        return "Flat shading: the triangle takes the colour of its last vertex, " +
               harness::colourName(corners.back()) + ".";
    }
    return "Smooth shading: the " + listed(corners) + " of the corners blend across the triangle.";
}

std::string viewWords(harness::Shading s, const std::vector<harness::Rgb>& corners)
{
    if (s == harness::Shading::Flat) {
        return "The triangle in flat shading, all " + harness::colourName(corners.back()) + ".";
    }
    return "The triangle in smooth shading, its " + listed(corners) +
           " corners blending across it.";
}

std::vector<harness::Rgb> cornerColours(const harness::Scene& s)
{
    std::vector<harness::Rgb> colours;
    // Order matters: flat shading names the last colour pushed here.
    for (const harness::Corner& c : s.corners()) {
        colours.push_back(c.colour);
    }
    return colours;
}

std::string shadingLine(const harness::Scene& s)
{
    return shadingLine(s.shading, cornerColours(s));
}

std::string viewWords(const harness::Scene& s)
{
    return viewWords(s.shading, cornerColours(s));
}

std::string endedLine()
{
    return "The program ended with status " + std::to_string(harness::kQuitStatus) + ".";
}

const char* pageName(const harness::Key& key)
{
    return harness::programKey(key).label;
}

std::string button(const harness::Key& key)
{
    return std::string("[data-key=\"") + pageName(key) + "\"]";
}

std::string inTemplate(const std::string& text)
{
    std::ifstream in(PAGE_TEMPLATE);
    std::string line;
    // Counts from 1 and stops at the first match. Text that spans two lines is not found, and a
    // file that cannot be opened reads as having no match.
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.find(text) != std::string::npos) {
            return "web/index.html, line " + std::to_string(n);
        }
    }
    return "web/index.html, which has no " + text;
}

size_t gzippedSize(const std::string& data)
{
    z_stream z{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream; room for the worst case lets a single Z_FINISH
    // call complete.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    const size_t size = z.total_out;
    deflateEnd(&z);
    // An unfinished stream gives 0, not a partial size.
    return result == Z_STREAM_END ? size : 0;
}

}  // namespace web
