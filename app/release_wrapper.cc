#include "app/release_wrapper.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "app/child_process.h"

namespace vellumtide {
namespace fs = std::filesystem;
namespace {

constexpr const char* usage_lines[] = {
    "usage: vellumtide-release [--output-directory DIR] [--] INPUT.hex OUT_SIZE TYPES [NAME]",
    "  Empties DIR (default: NAME-release), releases INPUT.hex there with vellumtide, and lists",
    "  the release files in DIR/release.txt. NAME defaults to INPUT's name without .hex.",
    "  Exit status 0: a complete release, every file of TYPES written; 1: anything else.",
};

constexpr const char* banner_end =
    "----------------------------------------------------------------------\n";

void say(console& out, const std::string& text) { write_console_line(out, text); }

void print_usage(console& out) {
  for (const char* line : usage_lines) say(out, line);
}

bool is_decimal(const std::string& text) {
  size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (digits == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

#ifdef _WIN32
std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}
#endif

bool same_name(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  return lower_case(a.string()) == lower_case(b.string());  // names ignore case there
#else
  return a == b;
#endif
}

bool ends_with_hex(const std::string& name) {
  if (name.size() <= 4) return false;
  return same_name(name.substr(name.size() - 4), ".hex");
}

// Whether path lies in folder or is folder itself, both absolute and normalised.
bool lies_in(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last part of a path that ends in a separator
    if (p == path.end() || !same_name(*p, *f)) return false;
  }
  return true;
}

fs::path full_path(const fs::path& path) {
  std::error_code error;
  fs::path full = fs::weakly_canonical(fs::absolute(path, error), error);
  return error ? fs::absolute(path).lexically_normal() : full;
}

// The folder is emptied: it must hold neither the caller's folder nor the input.
bool may_empty(const release_request& request, std::string& reason) {
  fs::path folder = full_path(request.output_directory);
  if (lies_in(full_path(fs::current_path()), folder)) {
    reason = "the output directory " + request.output_directory.string() +
             " is emptied before the release, so it cannot be or hold the current folder";
    return false;
  }
  if (lies_in(full_path(request.input), folder)) {
    reason = "the output directory " + request.output_directory.string() +
             " is emptied before the release, so it cannot hold the input " +
             request.input.string();
    return false;
  }
  return true;
}

bool empty_folder(const fs::path& folder, std::string& reason) {
  std::error_code error;
  fs::remove_all(folder, error);
  if (!error) fs::create_directories(folder, error);
  if (error) {
    reason = "cannot empty " + folder.string() + ": " + error.message();
    return false;
  }
  return true;
}

size_t selected_types(const std::string& types) {
  size_t selected = 0;
  for (char letter : std::string("cbad")) selected += types.find(letter) != std::string::npos;
  return selected;
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_directory()) files.push_back(it->path().lexically_relative(folder).generic_string());
  }
  return files;
}

// The released files against what is in the folder: nothing missing, nothing else.
bool folder_holds(const fs::path& folder, const std::vector<std::string>& released,
                  std::string& reason) {
  std::vector<std::string> expected = released;
#ifdef _WIN32
  // A backslash in the base name is a folder separator there.
  for (std::string& name : expected) std::replace(name.begin(), name.end(), '\\', '/');
#endif
  std::vector<std::string> present = files_in(folder);
  std::sort(expected.begin(), expected.end());
  std::sort(present.begin(), present.end());
  if (present == expected) return true;
  reason = "the output directory " + folder.string() + " holds";
  for (const std::string& name : present) reason += " " + name;
  reason += present.empty() ? " nothing" : "";
  reason += ", the tool reported";
  for (const std::string& name : released) reason += " " + name;
  return false;
}

bool write_manifest(const fs::path& folder, const std::vector<std::string>& released,
                    std::string& reason) {
  fs::path manifest = folder / "release.txt";
  std::ofstream file(manifest, std::ios::binary | std::ios::trunc);
  for (const std::string& name : released) file << name << '\n';
  file.close();
  if (!file) {
    reason = "cannot write " + manifest.string();
    return false;
  }
  return true;
}

std::string status_text(const child_result& result) {
  return result.signalled ? "ended by signal " + std::to_string(result.status)
                          : "exit status " + std::to_string(result.status);
}

int fail(console& out, const std::string& reason) {
  say(out, "vellumtide-release: " + reason);
  return release_failed;
}

}  // namespace

bool parse_release_arguments(const std::vector<std::string>& args, release_request& request,
                             std::string& reason) {
  std::vector<std::string> positional;
  bool options = true;
  bool have_directory = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      request.help = true;
      return true;
    } else if (options && arg == "--output-directory") {
      if (++i == args.size()) {
        reason = "--output-directory needs a folder";
        return false;
      }
      request.output_directory = args[i];
      have_directory = true;
    } else if (options && arg.rfind("--output-directory=", 0) == 0) {
      request.output_directory = arg.substr(19);
      have_directory = true;
    } else if (options && arg.size() > 1 && arg[0] == '-' && !is_decimal(arg)) {
      reason = "unknown option " + arg;
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 3 || positional.size() > 4) {
    reason = "INPUT.hex, OUT_SIZE and TYPES are needed, and NAME may follow";
    return false;
  }
  std::string input = positional[0];
  std::string file_name = fs::path(input).filename().string();
  if (!ends_with_hex(file_name)) {
    reason = "the input " + input + " must be a file whose name ends in .hex";
    return false;
  }
  request.input = input;
  request.out_size = positional[1];
  if (!is_decimal(request.out_size)) {
    reason = "OUT_SIZE must be a decimal number, not '" + request.out_size + "'";
    return false;
  }
  request.types = positional[2];
  // The tool would end with its success status without writing anything.
  if (selected_types(request.types) == 0) {
    reason = "TYPES '" + request.types + "' selects no release file; use the letters a, b, c and d";
    return false;
  }
  request.name = positional.size() == 4 ? positional[3] : file_name.substr(0, file_name.size() - 4);
  if (!have_directory) request.output_directory = request.name + "-release";
  if (request.output_directory.empty()) {
    reason = "the output directory must not be empty";
    return false;
  }
  return true;
}

std::vector<std::string> reported_release_files(const std::string& console_text) {
  static const std::string created = "create file: ";
  static const std::string success = "  success!";
  std::vector<std::string> files;
  size_t start = 0;
  while (start < console_text.size()) {
    size_t end = console_text.find('\n', start);
    if (end == std::string::npos) end = console_text.size();
    std::string line = console_text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > created.size() + success.size() && line.rfind(created, 0) == 0 &&
        line.compare(line.size() - success.size(), success.size(), success) == 0) {
      files.push_back(line.substr(created.size(), line.size() - created.size() - success.size()));
    }
    start = end + 1;
  }
  return files;
}

std::string release_report(const std::string& console_text) {
  size_t at = console_text.rfind(banner_end);
  std::string report = at == std::string::npos ? console_text
                                               : console_text.substr(at + std::string(banner_end).size());
  report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
  size_t first = report.find_first_not_of(" \t\n");
  if (first == std::string::npos) return std::string();
  size_t last = report.find_last_not_of(" \t\n");
  return report.substr(first, last - first + 1);
}

int run_release(const std::vector<std::string>& args, const fs::path& tool, console& out) {
  release_request request;
  std::string reason;
  if (!parse_release_arguments(args, request, reason)) {
    say(out, "vellumtide-release: " + reason);
    print_usage(out);
    return release_failed;
  }
  if (request.help) {
    print_usage(out);
    return release_complete;
  }
  if (!may_empty(request, reason)) return fail(out, reason);

  // The tool runs in the release folder, so the input is named by its full path; the tool adds
  // the ".hex" itself.
  std::string input = fs::absolute(request.input).string();
  input.resize(input.size() - 4);
  if (!empty_folder(request.output_directory, reason)) return fail(out, reason);

  child_result result;
  if (!run_child_process(tool, {input, request.out_size, request.types, request.name},
                         request.output_directory, result, reason)) {
    return fail(out, reason);
  }
  std::string report = release_report(result.output);
  if (result.signalled || result.status != 1) {
    if (!report.empty()) say(out, report);
    return fail(out, "the release of " + request.input.string() + " failed (" + status_text(result) +
                         ", a complete release ends with 1)");
  }
  std::vector<std::string> released = reported_release_files(result.output);
  size_t asked = selected_types(request.types);
  if (released.size() != asked) {
    if (!report.empty()) say(out, report);
    return fail(out, "the release of " + request.input.string() + ": " + std::to_string(asked) +
                         " files asked for (" + request.types + "), " +
                         std::to_string(released.size()) + " written");
  }
  if (!folder_holds(request.output_directory, released, reason)) return fail(out, reason);
  if (!write_manifest(request.output_directory, released, reason)) return fail(out, reason);
  for (const std::string& name : released) {
    say(out, (request.output_directory / name).generic_string());
  }
  return release_complete;
}

}  // namespace vellumtide
