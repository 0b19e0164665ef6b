// The page as the web tests hold it: its words for what the picture shows,
// its line of the keys and its buttons, each made here from the scene model
// and the contract (the keys of kKeys, the corners' colours, the exit
// status) rather than written again; the few sentences of its own that no
// fact of the program gives; and the size it is sent at. web/index.html and
// web/site.js say them for themselves; a test that finds the page saying
// otherwise names the fact and where the page says it.
#pragma once

#include "contract.h"
#include "scene.h"

#include <cstddef>
#include <string>
#include <vector>

namespace web {

constexpr const char* kPageFile = "tests/web/page.h";

// The line of the keys under the canvas (#keys), which the canvas's
// description ends with too while the program runs: "Keys: " and each key of
// kKeys by its label and what it does, in their order.
std::string keysLine();

// The line that says which shading the picture shows (#shading), and the
// canvas's description of the picture (#view), for a frame of one triangle
// whose corners, in the order sent, have the colours `corners`: flat
// shading takes the last one's.
std::string shadingLine(harness::Shading s, const std::vector<harness::Rgb>& corners);
std::string viewWords(harness::Shading s, const std::vector<harness::Rgb>& corners);
// The same for a scene of the program.
std::string shadingLine(const harness::Scene& s);
std::string viewWords(const harness::Scene& s);
// The corners' colours of a scene, in the order sent.
std::vector<harness::Rgb> cornerColours(const harness::Scene& s);

// The status line (#status) once Escape has ended the program.
std::string endedLine();
// The line above the lesson (#edited), its words without their markup, on
// a page built from a src/main.cpp that differs from the committed program.
inline const std::string kEditedLine =
    "src/main.cpp differs from the committed program: the page runs and lists it as edited, "
    "and the lesson tells of the committed one (git checkout src/main.cpp restores it).";

// The buttons under the canvas: one for each key of kKeys, in its order,
// which is also the order of Tab between them, its data-key the key's label
// (its KeyboardEvent.key) and its words the key's `button` after the key.
// The page's name for one of the program's keys: "s", "F1", "Escape".
const char* pageName(const harness::Key& key);
// The CSS selector of the key's button: [data-key="s"].
std::string button(const harness::Key& key);

// Where web/index.html has `text`, for a failure's message: "web/index.html,
// line 12", or that it has it nowhere.
std::string inTemplate(const std::string& text);

// The page's places in the order of Tab, as its markup gives them: what
// takes the keyboard and is shown, not disabled (a JavaScript expression).
inline const std::string kTabOrder =
    "[...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]"
    ".filter(e => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length)";

// The bytes gzip -9 would make of `data`.
size_t gzippedSize(const std::string& data);

}  // namespace web
