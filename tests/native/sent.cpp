#include "sent.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace lesson {

using harness::colourName;
using harness::level;

std::vector<SentFrame> readSent(const std::string& path)
{
    std::vector<SentFrame> frames;
    // The state that outlasts a frame: OpenGL's, as the calls leave it.
    SentFrame now;
    Rgb colour{255, 255, 255};  // OpenGL's initial current colour
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string call;
        words >> call;
        if (call == "shade") {
            words >> now.shadeModel;
            now.shadeModelSent = true;
        } else if (call == "viewport") {
            Geometry g;
            if (words >> g.x >> g.y >> g.width >> g.height) {
                now.viewport = g;
            }
        } else if (call == "begin") {
            Primitive p;
            words >> p.mode;
            now.primitives.push_back(p);
        } else if (call == "color") {
            double r = 0;
            double g = 0;
            double b = 0;
            words >> r >> g >> b;
            colour = {level(r), level(g), level(b)};
            now.colours.push_back({colour, 0});
        } else if (call == "vertex" && !now.primitives.empty()) {
            SentVertex v;
            words >> v.x >> v.y;
            v.colour = colour;
            v.colourCall = static_cast<int>(now.colours.size()) - 1;
            if (v.colourCall >= 0) {
                ++now.colours.back().vertices;
            }
            now.primitives.back().vertices.push_back(v);
        } else if (call == "swap") {
            words >> now.width >> now.height;
            frames.push_back(now);
            now.primitives.clear();
            now.colours.clear();
        }
    }
    return frames;
}

namespace {

struct Part {
    std::vector<int> vertices;  // from 0
    int provoking;
};

// The primitives that `mode` makes of n vertices, each with its provoking
// vertex (the OpenGL 1.1 standard's §2.13.7 and its Table 2.9, as
// docs/lesson.md lists them), in the order drawn.
std::vector<Part> parts(unsigned mode, int n)
{
    std::vector<Part> out;
    switch (mode) {
    case kPoints:
        for (int i = 0; i < n; ++i) {
            out.push_back({{i}, i});
        }
        break;
    case kLines:
        for (int i = 0; i + 1 < n; i += 2) {
            out.push_back({{i, i + 1}, i + 1});
        }
        break;
    case kLineStrip:
    case kLineLoop:
        for (int i = 0; i + 1 < n; ++i) {
            out.push_back({{i, i + 1}, i + 1});
        }
        if (mode == kLineLoop && n > 2) {
            out.push_back({{n - 1, 0}, 0});
        }
        break;
    case kTriangles:
        for (int i = 0; i + 2 < n; i += 3) {
            out.push_back({{i, i + 1, i + 2}, i + 2});
        }
        break;
    case kTriangleStrip:
        for (int i = 0; i + 2 < n; ++i) {
            out.push_back({{i, i + 1, i + 2}, i + 2});
        }
        break;
    case kTriangleFan:
        for (int i = 1; i + 1 < n; ++i) {
            out.push_back({{0, i, i + 1}, i + 1});
        }
        break;
    case kQuads:
        for (int i = 0; i + 3 < n; i += 4) {
            out.push_back({{i, i + 1, i + 2, i + 3}, i + 3});
        }
        break;
    case kQuadStrip:
        for (int i = 0; i + 3 < n; i += 2) {
            out.push_back({{i, i + 1, i + 3, i + 2}, i + 3});
        }
        break;
    case kPolygon:
        if (n > 2) {
            Part all{{}, 0};
            for (int i = 0; i < n; ++i) {
                all.vertices.push_back(i);
            }
            out.push_back(all);
        }
        break;
    default:
        break;
    }
    return out;
}

struct ModeName {
    unsigned mode;
    const char* gl;     // its enum's name
    const char* words;  // what the program sent, "a triangle strip"
    const char* part;   // one of its primitives
};
constexpr ModeName kModes[] = {
    {kPoints, "GL_POINTS", "points", "point"},
    {kLines, "GL_LINES", "separate lines", "line"},
    {kLineLoop, "GL_LINE_LOOP", "a line loop", "line"},
    {kLineStrip, "GL_LINE_STRIP", "a line strip", "line"},
    {kTriangles, "GL_TRIANGLES", "separate triangles", "triangle"},
    {kTriangleStrip, "GL_TRIANGLE_STRIP", "a triangle strip", "triangle"},
    {kTriangleFan, "GL_TRIANGLE_FAN", "a triangle fan", "triangle"},
    {kQuads, "GL_QUADS", "separate quads", "quad"},
    {kQuadStrip, "GL_QUAD_STRIP", "a quad strip", "quad"},
    {kPolygon, "GL_POLYGON", "a polygon", "polygon"},
};

const ModeName& modeName(unsigned mode)
{
    static const ModeName unknown{0, "an unknown mode", "an unknown mode", "primitive"};
    for (const ModeName& m : kModes) {
        if (m.mode == mode) {
            return m;
        }
    }
    return unknown;
}

// A number of the scene as the program writes it: 0.25, not 0.250000.
std::string number(double v)
{
    std::ostringstream out;
    out << std::round(v * 1e4) / 1e4;
    return out.str();
}

std::string point(double x, double y)
{
    return "(" + number(x) + ", " + number(y) + ")";
}

std::string place(const Geometry& g)
{
    return "at (" + std::to_string(g.x) + ", " + std::to_string(g.y) + "), " +
           std::to_string(g.width) + " x " + std::to_string(g.height);
}

std::string window(const SentFrame& f)
{
    return std::to_string(f.width) + " x " + std::to_string(f.height) + " window";
}

// The viewport in effect for the frame: the last glViewport (GLUT's default
// reshape sends one at every change of size), else the whole window, as
// OpenGL starts with the window's size when the context is first made
// current.
Geometry viewportOf(const SentFrame& f)
{
    return f.viewport.value_or(Geometry{0, 0, f.width, f.height});
}

bool samePlace(double x, double y, const Corner& c)
{
    return std::abs(x - c.x) < 1e-4 && std::abs(y - c.y) < 1e-4;
}

// Where the colour of vertex v came from, against the glColor3f of the
// colour `want`: "its glColor3f came before the red one's".
std::string colourCause(const SentFrame& f, const SentVertex& v, const Rgb& want)
{
    const std::string wanted = colourName(want);
    int call = -1;
    for (int i = 0; i < static_cast<int>(f.colours.size()); ++i) {
        if (f.colours[i].colour == want) {
            call = i;
        }
    }
    if (call < 0) {
        return "no glColor3f sends " + wanted;
    }
    if (call > v.colourCall) {
        const std::string before = v.colourCall < 0
                                       ? "it took the colour current before the "
                                         "frame, and that came before the " +
                                             wanted + " glColor3f"
                                       : "its glColor3f came before the " + wanted + " one's";
        return before + (f.colours[call].vertices == 0 ? ", which no glVertex3f follows" : "");
    }
    if (f.colours[call].vertices == 0) {
        return "the " + wanted + " glColor3f is replaced by the " +
               colourName(f.colours[call + 1].colour) + " one before any glVertex3f";
    }
    for (const Primitive& p : f.primitives) {
        for (size_t i = 0; i < p.vertices.size(); ++i) {
            if (p.vertices[i].colourCall == call) {
                return "the " + wanted + " vertex is vertex " + std::to_string(i + 1) + " of the " +
                       std::to_string(p.vertices.size());
            }
        }
    }
    return "the " + wanted + " vertex comes earlier";
}

}  // namespace

std::string describe(const SentFrame& f)
{
    std::string out = std::string(f.shadeModel == kFlat ? "GL_FLAT" : "GL_SMOOTH") +
                      "; the viewport " + place(viewportOf(f)) + " in the " + window(f);
    if (f.primitives.empty()) {
        return out + "; no glBegin";
    }
    for (const Primitive& p : f.primitives) {
        const ModeName& m = modeName(p.mode);
        out += std::string("; glBegin(") + m.gl + ")";
        for (size_t i = 0; i < p.vertices.size(); ++i) {
            out += (i == 0 ? " " : ", ") + colourName(p.vertices[i].colour) + " " +
                   point(p.vertices[i].x, p.vertices[i].y);
        }
        out += " glEnd";
        const auto made = parts(p.mode, static_cast<int>(p.vertices.size()));
        if (made.empty()) {
            out += std::string(": no ") + m.part + ", too few vertices";
        }
        for (size_t k = 0; k < made.size(); ++k) {
            out += std::string(k == 0 ? ": " : ", ") + m.part + " " + std::to_string(k + 1) +
                   " provoked by vertex " + std::to_string(made[k].provoking + 1) + ", " +
                   colourName(p.vertices[made[k].provoking].colour);
        }
    }
    return out;
}

std::vector<std::string> reasons(const Drawing& want, const SentFrame& f, Shading s)
{
    std::vector<std::string> out;
    // The shading model.
    const unsigned model = s == Shading::Flat ? kFlat : kSmooth;
    if (f.shadeModel != model) {
        const char* current = f.shadeModel == kFlat ? "GL_FLAT" : "GL_SMOOTH";
        out.push_back(
            std::string("the frame was drawn in ") + (f.shadeModel == kFlat ? "flat" : "smooth") +
            " shading: " +
            (f.shadeModelSent ? std::string("the last glShadeModel before it sent ") + current
                              : std::string("no glShadeModel came before it, and OpenGL starts "
                                            "with GL_SMOOTH")) +
            ", and " + name(s) + " shading takes " + (model == kFlat ? "GL_FLAT" : "GL_SMOOTH"));
    }
    // The viewport against the window.
    const Geometry vp = viewportOf(f);
    if (want.squareViewport) {
        const int side = std::min(f.width, f.height);
        const Geometry square{(f.width - side) / 2, (f.height - side) / 2, side, side};
        if (vp.width == side && vp.height == side && vp != square) {
            out.push_back("the viewport is at (" + std::to_string(vp.x) + ", " +
                          std::to_string(vp.y) + "), not in the middle of the " + window(f) +
                          ", at (" + std::to_string(square.x) + ", " + std::to_string(square.y) +
                          ")");
        } else if (vp != square) {
            out.push_back("the viewport is " + place(vp) +
                          ", not the largest square in the middle of the " + window(f) + ", " +
                          place(square));
        }
    } else if (vp != Geometry{0, 0, f.width, f.height}) {
        out.push_back("the viewport is " + place(vp) + ", not the whole " + window(f));
    }
    // The primitives.
    const ModeName& wanted = modeName(want.mode);
    if (f.primitives.size() != 1) {
        out.push_back("the program sent " + std::to_string(f.primitives.size()) +
                      " glBegin ... glEnd; the exercise's sends one, glBegin(" + wanted.gl + ")");
        return out;
    }
    const Primitive& p = f.primitives[0];
    if (p.mode != want.mode) {
        out.push_back("the program sent " + std::string(modeName(p.mode).words) + " (" +
                      modeName(p.mode).gl + "); " + wanted.words + " takes " + wanted.gl);
    }
    if (p.vertices.size() != want.vertices.size()) {
        out.push_back("glBegin(" + std::string(modeName(p.mode).gl) + ") got " +
                      std::to_string(p.vertices.size()) + " glVertex3f; the exercise's gets " +
                      std::to_string(want.vertices.size()));
    }
    // Each vertex the exercise sends, by its place, in its colour (which in
    // flat shading shows only in a provoking vertex, below).
    for (const Corner& c : want.vertices) {
        const SentVertex* at = nullptr;
        for (const SentVertex& v : p.vertices) {
            if (samePlace(v.x, v.y, c)) {
                at = &v;
            }
        }
        if (at == nullptr) {
            out.push_back("no vertex is at " + point(c.x, c.y) + ", where the " +
                          colourName(c.colour) + " one goes");
        } else if (at->colour != c.colour && s == Shading::Smooth) {
            out.push_back(
                "the vertex at " + point(c.x, c.y) + " is " + colourName(at->colour) + ", not " +
                colourName(c.colour) + " (a vertex takes the colour of the " +
                "last glColor3f before its glVertex3f): " + colourCause(f, *at, c.colour));
        }
    }
    // In flat shading, each primitive's provoking vertex.
    if (s != Shading::Flat || p.mode != want.mode) {
        return out;
    }
    std::vector<SentVertex> exercise;
    for (const Corner& c : want.vertices) {
        exercise.push_back({c.x, c.y, c.colour, 0});
    }
    const auto mine = parts(p.mode, static_cast<int>(p.vertices.size()));
    const auto theirs = parts(want.mode, static_cast<int>(exercise.size()));
    for (size_t k = 0; k < mine.size() && k < theirs.size(); ++k) {
        const SentVertex& v = p.vertices[mine[k].provoking];
        const Rgb& colour = exercise[theirs[k].provoking].colour;
        if (v.colour == colour) {
            continue;
        }
        const bool last = mine[k].provoking == mine[k].vertices.back();
        const std::string which =
            theirs.size() > 1 ? std::string(wanted.part) + " " + std::to_string(k + 1) + "'s "
                              : "your ";
        out.push_back(std::string("flat shading paints ") +
                      (last ? "the last vertex's colour" : "the provoking vertex's colour") +
                      (theirs.size() > 1 ? std::string(" in each ") + wanted.part : "") + ": " +
                      which + (last ? "last" : "provoking") + " vertex is " + colourName(v.colour) +
                      ", " + colourCause(f, v, colour));
    }
    return out;
}

}  // namespace lesson
