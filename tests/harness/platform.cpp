#include "platform.h"

#include <stdexcept>

namespace harness {

// HARNESS_PROGRAM, HARNESS_SANITIZED and HARNESS_PLATFORM come from
// tests/harness/CMakeLists.txt, for this file alone.
const std::string& programUnderTest()
{
    static const std::string program = HARNESS_PROGRAM;
    return program;
}

bool programSanitized()
{
    return HARNESS_SANITIZED;
}

const Platform& platform()
{
    static const Platform* const chosen = [] {
        const std::string name = HARNESS_PLATFORM;
        for (const Platform* p : {&x11Platform(), &winePlatform()}) {
            if (name == p->name()) {
                return p;
            }
        }
        return static_cast<const Platform*>(nullptr);
    }();
    if (chosen == nullptr) {
        throw std::runtime_error(
            "this build of the harness has no program under test (platform \"" +
            std::string(HARNESS_PLATFORM) + "\")");
    }
    return *chosen;
}

}  // namespace harness
