// The scene model and frames: what the program should draw, the pixels it
// did draw, and PNG files of them. Nothing here knows about X, so the same
// checks serve any way of reading a frame.
#pragma once

#include <gtest/gtest.h>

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

// What the program should draw: the triangle of contract.h, stretched over the
// window, on the background grey.
enum class Shading { Flat, Smooth };
const char* name(Shading s);

// The colour expected at pixel (x, y) from the lower-left of a w x h window, or
// nothing where the pixel's centre lies within `margin` pixels of an edge of
// the triangle and could fairly go either way.
std::optional<Rgb> expectedColour(Shading s, int w, int h, int x, int y, double margin);
// The first pixel of `frame` that differs from the scene, as a message, or
// nothing if every pixel that expectedColour() decides is right.
std::optional<std::string> sceneMismatch(const Frame& frame, Shading s);
// Checks every pixel that expectedColour() decides; on failure names the first
// wrong pixel, its expected and observed colour, and saves the frame.
::testing::AssertionResult matchesScene(const Frame& frame, Shading s);

}  // namespace harness
