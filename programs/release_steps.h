// The release steps the three programs share: the OUT_SIZE argument, a release made from an
// input file with its console reports, and its files written beside it or into a held folder.
#ifndef VELLUMTIDE_PROGRAMS_RELEASE_STEPS_H_
#define VELLUMTIDE_PROGRAMS_RELEASE_STEPS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/advice_terms.h"
#include "programs/console.h"
#include "programs/file_system.h"
#include "core/release.h"

namespace vellumtide {

// A signed decimal number as strtol reads one: leading white space, one sign, digits up to the
// first non-digit; 0 without digits; saturated at the 32-bit limits. Base 10 only.
int32_t parse_out_size(const std::string& text);

// Reads the input file input_name and makes the release in memory, saying on the console what
// the tool says: the input and stamping reports, or the line of the refusal. made must be new.
// When there is no release and advice is given, it is set to the line of refusal_advice (what
// was found and what to do, in terms; empty when the tool's line says it all), and the refusal's
// line groups the thousands of its byte counts, as the release console does; without advice the
// line is the tool's own. When seen is set, it is handed every byte of the input file, as read,
// to its end.
using input_observer = std::function<void(std::string_view bytes)>;
bool make_release_from_file(const std::string& input_name, const release_request& request,
                            release& made, console& out, std::string* advice = nullptr,
                            const advice_terms& terms = advice_terms(),
                            const input_observer& seen = {});

// Writes the files that the letters of types select, in their fixed order, each reported on the
// console; the first that fails ends the writing. The names written are added to written.
bool write_release_files(const std::string& types, const release& made, console& out,
                         std::vector<std::string>& written);
// The same into a folder held open, the release's names being file names in it; written gets
// them with the folder's path. failure, when given, gets the diagnostic of a write that failed.
bool write_release_files(const std::string& types, const release& made, const open_folder& folder,
                         console& out, std::vector<std::string>& written,
                         std::string* failure = nullptr);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_RELEASE_STEPS_H_
