// The program's arguments after its name, in UTF-8, as every driver takes them. On Windows the
// programs start at wmain, so that their arguments come in UTF-16, as the system holds them,
// whatever the code page.
#ifndef VELLUMTIDE_PROGRAMS_PROGRAM_ARGUMENTS_H_
#define VELLUMTIDE_PROGRAMS_PROGRAM_ARGUMENTS_H_

#include <string>
#include <vector>

namespace vellumtide {

#ifdef _WIN32
std::vector<std::string> program_arguments(int argc, wchar_t** argv);
#else
std::vector<std::string> program_arguments(int argc, char** argv);
#endif

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_PROGRAM_ARGUMENTS_H_
