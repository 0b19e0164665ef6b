// The X build of the program, started as it is: the platform every premise of
// the tests holds on.
#include "platform.h"

namespace harness {

namespace {

class X11 : public Platform {
public:
    const char* name() const override { return "x11"; }
    std::vector<std::string> command(const std::string& program) const override
    {
        return {program};
    }
    void addEnvironment(std::vector<std::string>& /*env*/, const TempDir& /*home*/) const override
    {
    }
    void finish(const TempDir& /*home*/) const override {}
    std::string unexpectedOutput(const std::string& /*output*/) const override { return ""; }
    Geometry frame(const Geometry& /*client*/, const Geometry& outermost) const override
    {
        return outermost;
    }
    bool fencesKeysByResize() const override { return true; }
    std::optional<std::string> lacks(Premise /*premise*/) const override { return std::nullopt; }
};

}  // namespace

const Platform& x11Platform()
{
    static const X11 platform;
    return platform;
}

}  // namespace harness
