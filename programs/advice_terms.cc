/*
 * Looks for the layout page under the running program's install, then words the terms from the
 * advice_terms it is given.
 */
#include "programs/advice_terms.h"

#include <filesystem>
#include <system_error>

#include "programs/file_names.h"

namespace vellumtide {
namespace {

constexpr const char* layout_page_name = "firmware-layout.md";

}  // namespace

advice_terms installed_advice_terms(bool cmake_keywords) {
  advice_terms terms;
  terms.cmake_keywords = cmake_keywords;
  const std::string program = running_program_path();
  // Without a program path there is no prefix to derive, so the default docs/ stays.
  if (program.empty()) return terms;
  namespace fs = std::filesystem;
  const fs::path folder =
      file_path(program).parent_path().parent_path() / "share" / "doc" / "vellumtide";
  std::error_code error;
  // The error_code overload makes a failed lookup count as no page instead of throwing.
  if (fs::is_regular_file(folder / layout_page_name, error)) {
    // Joining an empty name leaves a separator at the end, which layout_page needs.
    terms.doc_folder = file_name_text(folder / "");
  }
  return terms;
}

std::string window_term(const advice_terms& terms) {
  return terms.cmake_keywords ? "WINDOW" : "--window";
}

std::string slot_size_term(const advice_terms& terms) {
  return terms.cmake_keywords ? "SLOT_SIZE" : "--slot-size";
}

std::string layout_page(const advice_terms& terms) { return terms.doc_folder + layout_page_name; }

}  // namespace vellumtide
