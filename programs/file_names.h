// File names are UTF-8 text everywhere in the programs, as the command line hands them over on
// every platform, so that a folder such as "Jürgen/固件" works on Windows too, where the C
// library's narrow names would be read in a legacy code page.
#ifndef VELLUMTIDE_PROGRAMS_FILE_NAMES_H_
#define VELLUMTIDE_PROGRAMS_FILE_NAMES_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vellumtide {

// fopen by UTF-8 name.
std::FILE* open_file(const std::string& name, const char* mode);

// The size of the regular file open as file; false for a device, a folder or a failed stat.
bool open_file_size(std::FILE* file, uint64_t& size);

// The path of a UTF-8 name, and the UTF-8 name of a path.
std::filesystem::path file_path(const std::string& name);
std::string file_name_text(const std::filesystem::path& path);

// The path of the program that runs, in full; empty where the system does not say.
std::string running_program_path();

#ifdef _WIN32
// The UTF-16 name the system takes for a UTF-8 name, and the UTF-8 text of a UTF-16 one.
std::wstring wide_name(const std::string& name);
std::string utf8_name(const wchar_t* wide);
#endif

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_FILE_NAMES_H_
