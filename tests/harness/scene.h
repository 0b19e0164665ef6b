// The scene model and frames: what the program should draw, the pixels it
// did draw, and PNG files of them. Nothing here knows about X, so the same
// checks serve any way of reading a frame.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "contract.h"

namespace harness {

// A window's pixels, addressed from its lower-left corner as OpenGL does.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // top row first, as X stores them

    bool empty() const { return pixels.empty(); }
    const Rgb& at(int x, int yFromBottom) const
    {
        return pixels[static_cast<size_t>((height - 1 - yFromBottom) * width + x)];
    }
    bool operator==(const Frame& o) const
    {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
    // Writes the frame as a PNG beside the test output and returns its path.
    std::string save(const std::string& what) const;
    bool write(const std::string& path) const;  // as a PNG
    static std::optional<Frame> read(const std::string& path);
};
void PrintTo(const Frame& f, std::ostream* out);  // its size, not its pixels

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const Geometry& o) const { return !(*this == o); }
    std::string str() const;
};
void PrintTo(const Geometry& g, std::ostream* out);

// The two shading models, the state the s key changes.
enum class Shading { Flat, Smooth };
const char* name(Shading s);
void PrintTo(Shading s, std::ostream* out);

// A colour by its name where it is a corner of the colour cube ("blue",
// "yellow"), else as its levels: "(10, 20, 30)".
std::string colourName(const Rgb& c);

// A colour the scene expects at a pixel, and the fact of contract.h that gives
// it, for the message when the frame shows another.
struct Expected {
    Rgb colour;
    const char* fact;   // the contract's name for it, such as "kClearGrey"
    const char* where;  // which part of the scene, such as "outside kTriangle"
};

// Where a pixel's centre lies against the triangle of contract.h, stretched
// over the window: its distance in pixels from the nearest edge (positive
// inside), and its barycentric weight for each corner.
struct Place {
    double inside;
    double weight[3];
};
// Where the centre of pixel (x, y) from the lower-left of a w x h window lies.
Place place(int w, int h, int x, int y);

// What the program should draw: the triangle of contract.h, stretched over the
// window, on the background grey, in the state the keys have left it. It is
// made from a Shading where that is all there is to say
// (app.waitForScene(Shading::Smooth)). A new state that a key may change is a
// field here (its first value the first frame's), its case in pressed(), its
// words in name() and state(), and its rule in corners() or colour(); the key
// itself is a row of kKeys in contract.h, whose Field names it.
struct Scene {
    Shading shading = Shading::Flat;

    Scene(Shading s = Shading::Flat) : shading(s) {}  // implicit on purpose
    bool operator==(const Scene& o) const { return shading == o.shading; }
    bool operator!=(const Scene& o) const { return !(*this == o); }

    // The scene once `key` has been pressed: the key's field stepped to its
    // next value. A key of Field::Nothing leaves it as it is.
    Scene pressed(const ProgramKey& key) const
    {
        Scene next = *this;
        switch (key.field) {
        case Field::Nothing:
            break;
        case Field::Shading:
            next.shading = shading == Shading::Flat ? Shading::Smooth : Shading::Flat;
            break;
        }
        return next;
    }

    // The triangle's corners in the order the program sends them, at the
    // places of kTriangle (whose order place() weighs them in), each with the
    // colour it is sent in; flat shading paints the whole triangle in the
    // last one's.
    std::array<Corner, 3> corners() const { return {kTriangle[0], kTriangle[1], kTriangle[2]}; }
    Rgb flatColour() const { return corners()[2].colour; }
    // The corners' colours weighted by `weight`, corner by corner in the order
    // of corners(), rounded as the screen stores them.
    Rgb blend(const double (&weight)[3]) const;

    // For messages and the names of saved frames: "flat", "smooth".
    std::string name() const { return harness::name(shading); }
    // A field's value as the page's button of its key shows it, after the
    // key's own words and a colon: the s button's "smooth shading: on". A
    // key that changes the picture shows people who cannot see the press
    // what it left.
    std::string state(Field field) const
    {
        switch (field) {
        case Field::Nothing:
            break;
        case Field::Shading:
            return shading == Shading::Smooth ? "on" : "off";
        }
        return "";
    }
    // How near an edge of the triangle, in pixels, a pixel may fairly go
    // either way.
    double margin() const { return shading == Shading::Flat ? 1.0 : 2.0; }
    // The colour at `p`, or nothing within `margin` pixels of an edge.
    std::optional<Expected> colour(const Place& p, double margin) const
    {
        if (p.inside <= -margin) {
            return Expected{kBackground, "kClearGrey", "outside kTriangle"};
        }
        if (p.inside < margin) {
            return std::nullopt;
        }
        if (shading == Shading::Flat) {
            const Rgb flat = flatColour();
            return Expected{flat, flat == kFlatColour ? "kFlatColour" : "kTriangle",
                            "inside kTriangle, in flat shading: its last corner's colour"};
        }
        return Expected{blend(p.weight), "kTriangle",
                        "its corners' colours blended, in smooth shading"};
    }
};
void PrintTo(const Scene& s, std::ostream* out);

// The cases of the tests that step every key of kKeys that changes the
// picture, in every suite: each such key with a name in the suite's words
// (`name`: &Key::x11, &Key::browser), from each start: in either shading in
// the window, or in full screen, after F1.
enum class From { Flat, Smooth, FullScreen };
struct KeyCase {
    ProgramKey key;
    From from;
};
using KeyName = const char* Key::*;
std::vector<KeyCase> keyCases(KeyName name);
// The row of kKeys of one of the program's keys (a test failure if it has
// none).
const ProgramKey& programKey(const Key& key);
// A case's name: "S_FromFlat", "S_AfterF1"; and how GoogleTest prints it.
std::string caseName(const KeyCase& c);
inline void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << caseName(c);
}

// The colour expected at pixel (x, y) from the lower-left of a w x h window, or
// nothing where the pixel's centre lies within `margin` pixels of an edge of
// the triangle and could fairly go either way.
std::optional<Rgb> expectedColour(const Scene& s, int w, int h, int x, int y, double margin);
// The first pixel of `frame` that differs from the scene, as a message that
// names the fact of contract.h it contradicts, or nothing if every pixel that
// expectedColour() decides is right.
std::optional<std::string> sceneMismatch(const Frame& frame, const Scene& s);
// Checks every pixel that expectedColour() decides; on failure names the first
// wrong pixel, its expected and observed colour, and saves the frame.
::testing::AssertionResult matchesScene(const Frame& frame, const Scene& s);

}  // namespace harness
