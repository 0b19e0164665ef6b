#include "scene.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace harness {

namespace {

std::string currentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : std::string("outside-a-test");
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

}  // namespace

// ----------------------------------------------------------------- Frames --

bool Rgb::near(const Rgb& o, int tolerance) const
{
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
}

std::string Rgb::str() const
{
    return "(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ")";
}

std::string Geometry::str() const
{
    return std::to_string(width) + " x " + std::to_string(height) + " at (" + std::to_string(x) +
           ", " + std::to_string(y) + ")";
}

void PrintTo(const Geometry& g, std::ostream* out)
{
    *out << g.str();
}

void PrintTo(const Frame& f, std::ostream* out)
{
    *out << "a " << f.width << " x " << f.height << " frame";
}

bool Frame::write(const std::string& path) const
{
    if (empty()) {
        return false;
    }
    std::vector<png_byte> bytes;
    bytes.reserve(pixels.size() * 3);
    for (const Rgb& p : pixels) {
        bytes.insert(bytes.end(), {static_cast<png_byte>(p.r), static_cast<png_byte>(p.g),
                                   static_cast<png_byte>(p.b)});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

std::optional<Frame> Frame::read(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
        return std::nullopt;
    }
    Frame frame;
    frame.width = static_cast<int>(image.width);
    frame.height = static_cast<int>(image.height);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        frame.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    }
    return frame;
}

std::string Frame::save(const std::string& what) const
{
    std::string words = what;  // such as a scene's name, "flat"
    std::replace(words.begin(), words.end(), ' ', '-');
    const std::string path = std::filesystem::absolute(currentTestName() + "." + words + ".png");
    return write(path) ? path : "(not saved)";
}

// ------------------------------------------------------------------ Scene --

const char* name(Shading s)
{
    return s == Shading::Flat ? "flat" : "smooth";
}

void PrintTo(Shading s, std::ostream* out)
{
    *out << name(s);
}

void PrintTo(const Scene& s, std::ostream* out)
{
    *out << s.name() << " scene";
}

std::string colourName(const Rgb& c)
{
    struct Named {
        Rgb colour;
        const char* name;
    };
    static const Named named[] = {
        {{255, 0, 0}, "red"},      {{0, 255, 0}, "green"},     {{0, 0, 255}, "blue"},
        {{255, 255, 0}, "yellow"}, {{0, 255, 255}, "cyan"},    {{255, 0, 255}, "magenta"},
        {{0, 0, 0}, "black"},      {{255, 255, 255}, "white"},
    };
    for (const Named& n : named) {
        if (n.colour == c) {
            return n.name;
        }
    }
    return c.str();
}

std::vector<KeyCase> keyCases(KeyName name)
{
    std::vector<KeyCase> cases;
    for (const ProgramKey& k : kKeys) {
        if (k.field != Field::Nothing && *(k.key.*name) != '\0') {
            for (const From from : {From::Flat, From::Smooth, From::FullScreen}) {
                cases.push_back({k, from});
            }
        }
    }
    return cases;
}

const ProgramKey& programKey(const Key& key)
{
    for (const ProgramKey& k : kKeys) {
        if (std::string(k.key.name) == key.name) {
            return k;
        }
    }
    ADD_FAILURE() << "the key " << key.name << " is no key of kKeys (" << kContractFile << ")";
    return kKeys[0];
}

std::string caseName(const KeyCase& c)
{
    const char* from[] = {"FromFlat", "FromSmooth", "AfterF1"};
    return std::string(c.key.key.name) + "_" + from[static_cast<int>(c.from)];
}

Place place(int w, int h, int x, int y)
{
    // The pixel's centre and the corners, in pixels.
    const double px = x + 0.5;
    const double py = y + 0.5;
    double cx[3];
    double cy[3];
    for (int i = 0; i < 3; ++i) {
        cx[i] = kTriangle[i].x * w;
        cy[i] = kTriangle[i].y * h;
    }
    // Twice the triangle's signed area, and for each corner the signed
    // distance, in pixels, from the opposite edge (positive on the corner's
    // side) and the corner's barycentric weight.
    const double area = (cx[1] - cx[0]) * (cy[2] - cy[0]) - (cx[2] - cx[0]) * (cy[1] - cy[0]);
    Place p{1e300, {}};
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3;
        const int b = (i + 2) % 3;
        const double cross = (cx[b] - cx[a]) * (py - cy[a]) - (cy[b] - cy[a]) * (px - cx[a]);
        p.weight[i] = cross / area;
        p.inside = std::min(p.inside,
                            cross / std::copysign(std::hypot(cx[b] - cx[a], cy[b] - cy[a]), area));
    }
    return p;
}

Rgb Scene::blend(const double (&weight)[3]) const
{
    const auto c = corners();
    double r = 0;
    double g = 0;
    double b = 0;
    for (int i = 0; i < 3; ++i) {
        r += weight[i] * c[i].colour.r;
        g += weight[i] * c[i].colour.g;
        b += weight[i] * c[i].colour.b;
    }
    auto round = [](double c) { return static_cast<int>(std::lround(c)); };
    return Rgb{round(r), round(g), round(b)};
}

std::optional<Rgb> expectedColour(const Scene& s, int w, int h, int x, int y, double margin)
{
    const auto want = s.colour(place(w, h, x, y), margin);
    return want ? std::optional<Rgb>(want->colour) : std::nullopt;
}

std::optional<std::string> sceneMismatch(const Frame& frame, const Scene& s)
{
    if (frame.empty()) {
        return std::string("no frame could be read from the window");
    }
    const double margin = s.margin();
    long wrong = 0;
    long checked = 0;
    std::string first;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const auto want = s.colour(place(frame.width, frame.height, x, y), margin);
            if (!want) {
                continue;
            }
            ++checked;
            const Rgb& seen = frame.at(x, y);
            if (!seen.near(want->colour, kTolerance) && wrong++ == 0) {
                std::ostringstream out;
                out << "pixel (" << x << ", " << y << ") from the lower-left of the " << frame.width
                    << " x " << frame.height << " window, in the " << s.name()
                    << " scene: observed " << seen.str() << " where the contract's " << want->fact
                    << " (" << kContractFile << ") says " << want->colour.str() << ", "
                    << want->where;
                first = out.str();
            }
        }
    }
    if (wrong == 0) {
        return std::nullopt;
    }
    return first + "; " + std::to_string(wrong) + " of " + std::to_string(checked) +
           " checked pixels are wrong";
}

::testing::AssertionResult matchesScene(const Frame& frame, const Scene& s)
{
    const auto mismatch = sceneMismatch(frame, s);
    if (!mismatch) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << *mismatch << "; frame saved as " << frame.save(s.name());
}

}  // namespace harness
