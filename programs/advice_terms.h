// How vellumtide-release's advice names what a user can change and where to read more: the
// option, or in a CMake build the keyword of vellumtide_add_release that passes it on; and the
// layout page in the doc folder of the install that runs, or in the source tree's docs/.
#ifndef VELLUMTIDE_PROGRAMS_ADVICE_TERMS_H_
#define VELLUMTIDE_PROGRAMS_ADVICE_TERMS_H_

#include <string>

namespace vellumtide {

struct advice_terms {
  bool cmake_keywords = false;       // the run is vellumtide_add_release's (--hints cmake)
  std::string doc_folder = "docs/";  // with its separator at the end
};

// The terms of this run: the doc folder of the install the program runs from when it holds
// the layout page (<prefix>/share/doc/vellumtide/ beside <prefix>/bin/), else docs/.
advice_terms installed_advice_terms(bool cmake_keywords);

// "--window" or WINDOW; "--slot-size" or SLOT_SIZE.
std::string window_term(const advice_terms& terms);
std::string slot_size_term(const advice_terms& terms);
// "docs/firmware-layout.md", or the installed page.
std::string layout_page(const advice_terms& terms);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_ADVICE_TERMS_H_
