#include "programs/folder_step.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <system_error>

#include "programs/console_lines.h"
#include "programs/file_names.h"
#include "programs/file_system.h"
#include "programs/output_file.h"
#include "programs/release_manifest.h"
#include "programs/release_steps.h"
#include "programs/sha256.h"
#include "programs/version_guard.h"
#include "check/image_checks.h"
#include "check/format_readers.h"
#include "check/factory_checks.h"
#include "core/factory_names.h"
#include "core/layout.h"
#include "core/release_files.h"
#include "core/release_names.h"
#include "core/text_buffer.h"
#include "core/text_pieces.h"
#include "core/text_checks.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace fs = std::filesystem;
namespace {

// The step also removes temporary files named ".FILE.tmp-PID", FILE a release file name of the
// base name and PID decimal digits: an earlier version of the tool wrote its release files
// through temporary files so named, and one left in the folder is a release file cut short.
constexpr std::string_view pid_temporary_marker = ".tmp-";

// The stem a row's files of base name carry before their tag: the name and the row's marker.
std::string stem_of(std::string_view name, const release_file_row& row) {
  std::string stem(name);
  stem += row.marker;
  return stem;
}

// A release file of name: the stem of one of the rows, a tag and that row's extension.
bool is_release_name_of(std::string_view file_name, std::string_view name) {
  if (is_factory_file_of(file_name, name)) return true;
  release_name parsed;
  std::string ignored;
  if (!parse_release_name(file_name, parsed, ignored)) return false;
  return std::any_of(
      std::begin(release_file_rows), std::end(release_file_rows), [&](const release_file_row& row) {
        return parsed.extension == row.extension && parsed.stem == stem_of(name, row);
      });
}

bool is_pid_temporary_file_of(std::string_view file_name, std::string_view name) {
  const size_t marker = file_name.rfind(pid_temporary_marker);
  if (file_name.empty() || file_name[0] != '.' || marker == std::string_view::npos) return false;
  return all_decimal_digits(file_name.substr(marker + pid_temporary_marker.size())) &&
         is_release_name_of(file_name.substr(1, marker - 1), name);
}

// The input must be a regular file: a FIFO or a device would hold the run up before it has
// said anything (a folder the reader refuses at once, with its own line). The tool itself reads
// whatever it is given.
bool input_usable(const std::string& input, std::string& failure) {
  std::error_code error;
  const fs::file_status status = fs::status(file_path(input), error);
  if (!fs::exists(status) || fs::is_regular_file(status) || fs::is_directory(status)) return true;
  failure = "the input " + input + " is " +
            (fs::is_fifo(status) ? std::string("a FIFO")
             : fs::is_character_file(status) || fs::is_block_file(status)
                 ? std::string("a device")
                 : std::string("no regular file")) +
            ", not a regular file; nothing was read";
  return false;
}

// The folder as it stands: missing, a folder (a link to one included) or something else.
bool folder_usable(const std::string& folder, bool& exists, std::string& failure) {
  std::error_code error;
  const fs::file_status status = fs::status(file_path(folder), error);
  exists = fs::exists(status);
  if (error && status.type() != fs::file_type::not_found) {
    failure = "cannot look at the output directory " + folder + ": " + error.message();
    return false;
  }
  if (exists && !fs::is_directory(status)) {
    failure = "the output directory " + folder + " exists and is not a folder";
    return false;
  }
  return true;
}

bool make_folder(const std::string& folder, std::string& failure) {
  std::error_code error;
  fs::create_directories(file_path(folder), error);
  if (error) {
    failure = "cannot make the output directory " + folder + ": " + error.message();
    return false;
  }
  return true;
}

// release.txt lists at most six names.
constexpr size_t largest_manifest = size_t{64} << 10;

// The folder held for the run; it goes, and its lock with it, however the run ends.
struct held_folder {
  open_folder folder;
  held_folder() = default;
  held_folder(const held_folder&) = delete;
  held_folder& operator=(const held_folder&) = delete;
  ~held_folder() { close_folder(folder); }
};

// What the step found in the folder before anything changes.
struct folder_plan {
  std::vector<std::string> new_names;  // the release's own file names
  bool manifest_there = false;         // a release.txt to remove
  bool manifest_current = false;       // and it already lists the new names, as written
  folder_entry manifest;
  bool json_there = false;    // a release.json of ours to remove
  bool json_current = false;  // and it already holds the new text
  folder_entry json;
  std::string json_text;
  release_manifest earlier_json;
  std::vector<std::string> stale;  // names of earlier release files of the name, sorted
  ~folder_plan() {
    close_entry(manifest);
    close_entry(json);
  }
};

bool is_temporary_name(std::string_view file_name, std::string_view name) {
  return !is_release_name_of(file_name, name) && file_name != manifest_name &&
         file_name != release_json_name;
}

std::string kind_text(entry_kind kind) {
  switch (kind) {
    case entry_kind::link:
      return "a symbolic link, not a regular file";
    case entry_kind::folder:
      return "a folder, not a regular file";
    default:
      return "not a regular file";
  }
}

// release.txt as this step writes it: names of release files, each on a line of its own. A line
// may end in CR LF, as an editor or a checkout on Windows leaves it.
bool is_release_list(std::string_view text, std::string& reason) {
  size_t line = 0;
  while (!text.empty()) {
    ++line;
    const size_t end = text.find('\n');
    std::string_view entry = text.substr(0, end);
    if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
    release_name parsed;
    factory_name factory;
    std::string ignored;
    if (end == std::string_view::npos || holds_folder_separator(entry) ||
        (!parse_release_name(entry, parsed, ignored) && !parse_factory_name(entry, factory))) {
      reason = "line " + std::to_string(line) + " is not the name of a release file";
      return false;
    }
    text.remove_prefix(end + 1);
  }
  return true;
}

std::string manifest_text(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

// The input is never one of the files the step replaces or removes: a run that would is refused
// before anything changes.
bool is_the_input(const open_folder& folder, const std::string& file_name,
                  const file_identity& input) {
  entry_kind kind = entry_kind::absent;
  file_identity identity;
  return entry_identity(folder, file_name, kind, identity) && kind == entry_kind::regular &&
         same_file(identity, input);
}

bool plan_manifest(const open_folder& folder, folder_plan& plan, std::string& failure) {
  const std::string manifest = folder.path + std::string(manifest_name);
  std::string reason;
  if (!open_entry(folder, std::string(manifest_name), plan.manifest, reason)) {
    failure = "cannot open " + manifest + ": " + reason;
    return false;
  }
  if (plan.manifest.kind == entry_kind::absent) return true;
  std::string text;
  if (plan.manifest.kind != entry_kind::regular) {
    reason = kind_text(plan.manifest.kind);
  } else if (!read_entry(plan.manifest, largest_manifest, text)) {
    failure = "cannot read " + manifest + ", so it is kept and no release is made";
    return false;
  } else if (text.size() > largest_manifest) {
    reason = "too large for a list of release files";
  } else if (is_release_list(text, reason)) {
    plan.manifest_there = true;
    plan.manifest_current = text == manifest_text(plan.new_names);
    return true;
  }
  failure = manifest + " is not a list of release files (" + reason +
            "), so it is kept and no release is made";
  return false;
}

// release.json goes, or is replaced, only when it reads as a release manifest: a file of the
// user's under that name, or one of a format this program does not know, stays, and no release
// is made.
bool plan_release_json(const open_folder& folder, folder_plan& plan, std::string& failure) {
  const std::string path = folder.path + std::string(release_json_name);
  std::string reason;
  if (!open_entry(folder, std::string(release_json_name), plan.json, reason)) {
    failure = "cannot open " + path + ": " + reason;
    return false;
  }
  if (plan.json.kind == entry_kind::absent) return true;
  if (plan.json.kind != entry_kind::regular) {
    reason = kind_text(plan.json.kind);
  } else if (!read_entry(plan.json, largest_release_json, plan.json_text)) {
    failure = "cannot read " + path;
    return false;
  } else if (parse_manifest(plan.json_text, plan.earlier_json, reason)) {
    plan.json_there = true;
    return true;
  }
  failure = path + " is not a release manifest this program wrote (" + reason +
            "), so it is kept and no release is made";
  return false;
}

// Whether an earlier file under a release name of the name goes: a regular file whose bytes are
// a release file of that name, or the tool's own leftover temporary file. entry is open when the
// file is to go.
bool check_stale_file(const open_folder& folder, const std::string& name,
                      const std::string& file_name, folder_entry& entry, std::string& why_kept,
                      std::string& failure) {
  const std::string path = folder.path + file_name;
  std::string reason;
  if (!open_entry(folder, file_name, entry, reason)) {
    failure = "cannot open " + path + " to tell whether it is an earlier release file: " + reason;
    return false;
  }
  if (entry.kind == entry_kind::absent) {
    why_kept = "gone since the folder was listed";
    return true;
  }
  if (entry.kind != entry_kind::regular) {
    why_kept = kind_text(entry.kind);
    return true;
  }
  // A temporary file's bytes are a release file cut short: its name and form are all there is.
  if (is_temporary_name(file_name, name)) return true;
  std::string bytes;
  const bool factory = is_factory_file_of(file_name, name);
  const size_t largest = factory ? largest_factory_file : largest_release_file;
  if (!read_entry(entry, largest, bytes)) {
    failure = "cannot read " + path + " to tell whether it is an earlier release file";
    return false;
  }
  if (bytes.size() > largest) {
    why_kept = factory ? too_large_for_factory_file : too_large_for_release_file;
  } else if (!holds_release_of(file_name, name, bytes, reason)) {
    why_kept = "not a release file of " + name + ": " + reason;
  }
  return true;
}

// The cheap part of is_release_file_of, on every name in the folder: a name that does not start
// as a release file's or a temporary file's name of the base name can be none.
bool may_be_release_file_of(std::string_view file_name, std::string_view name) {
  if (file_name.substr(0, name.size()) == name) return true;
  if (file_name.empty() || file_name[0] != '.') return false;
  const std::string_view rest = file_name.substr(1);
  return rest.substr(0, name.size()) == name ||
         rest.substr(0, manifest_name.size()) == manifest_name ||
         rest.substr(0, release_json_name.size()) == release_json_name;
}

bool plan_folder(const open_folder& folder, const folder_release_request& request,
                 folder_plan& plan, std::string& failure) {
  std::vector<std::string> names;
  std::string reason;
  if (!list_folder(folder, names, reason)) {
    failure = "cannot list the output directory " + request.folder + ": " + reason;
    return false;
  }
  std::vector<std::string> matches;
  for (std::string& file_name : names) {
    if (file_name == manifest_name || file_name == release_json_name ||
        is_removal_leftover(file_name) ||
        (may_be_release_file_of(file_name, request.name) &&
         is_release_file_of(file_name, request.name))) {
      matches.push_back(std::move(file_name));
    }
  }
  std::sort(matches.begin(), matches.end());
  std::vector<std::pair<std::string, file_identity>> inputs = {{"the input ", {}}};
  path_identity(request.input, inputs.front().second);
  inputs.front().first += request.input;
  for (const std::string& extra : request.extra_inputs) {
    inputs.emplace_back("the bootloader " + extra, file_identity());
    if (!path_identity(extra, inputs.back().second)) inputs.pop_back();
  }
  for (std::string& file_name : matches) {
    const bool own =
        std::find(plan.new_names.begin(), plan.new_names.end(), file_name) != plan.new_names.end();
    for (const auto& [what, identity] : inputs) {
      if (is_the_input(folder, file_name, identity)) {
        failure = what + " is " + folder.path + file_name +
                  ", which this release would replace or remove; nothing was changed";
        return false;
      }
    }
    if (!own && file_name != manifest_name && file_name != release_json_name) {
      plan.stale.push_back(std::move(file_name));
    }
  }
  return plan_manifest(folder, plan, failure) && plan_release_json(folder, plan, failure);
}

enum class file_match { none, same, other };

// Whether the regular file name in folder holds the bytes of digest sha256; none when there is
// no regular file under the name, or it cannot be read.
file_match match_digest(const open_folder& folder, const std::string& name,
                        const std::string& sha256) {
  folder_entry entry;
  std::string reason;
  if (!open_entry(folder, name, entry, reason) || entry.kind != entry_kind::regular) {
    close_entry(entry);
    return file_match::none;
  }
  sha256_digest digest;
  std::unique_ptr<char[]> buffer(new char[size_t{1} << 16]);
  size_t got = 0;
  bool read = true;
  do {
    read = read_entry_part(entry, buffer.get(), size_t{1} << 16, got);
    if (read) add_to_digest(digest, std::string_view(buffer.get(), got));
  } while (read && got != 0);
  close_entry(entry);
  std::string found;
  if (!read || !finish_digest(digest, found)) return file_match::none;
  return found == sha256 ? file_match::same : file_match::other;
}

// Whether two manifests record the same released bytes: every release file both name by its
// letter has one SHA-256; with no letter in common, the released bytes' CRCs and sizes agree.
// The factory files hold the bootloader too, which is not the release's to version.
bool same_release_bytes(const release_manifest& was, const release_manifest& now) {
  bool compared = false;
  for (const manifest_file& old_file : was.files) {
    for (const manifest_file& new_file : now.files) {
      if (!is_release_row(new_file) || old_file.letter != new_file.letter) continue;
      if (old_file.sha256 != new_file.sha256) return false;
      compared = true;
    }
  }
  return compared || (was.release_crc == now.release_crc && was.app_crc == now.app_crc &&
                      was.out_code_size == now.out_code_size && was.data_end == now.data_end);
}

// The release of the name that the folder holds: from its release.json when that records the
// name, else from the names of its release files there (those the step would remove, by name
// and content, and those under the new names, by their SHA-256).
earlier_release earlier_release_of(const open_folder& folder, const folder_plan& plan,
                                   const std::string& name, const release_manifest& now) {
  earlier_release earlier;
  const release_version version{now.version_major, now.version_minor};
  if (plan.json_there && plan.earlier_json.name == name) {
    const release_manifest& was = plan.earlier_json;
    earlier.found = true;
    earlier.highest = release_version{was.version_major, was.version_minor};
    earlier.same_version_other_bytes = !same_release_bytes(was, now);
    return earlier;
  }
  auto note = [&](const release_version& found, bool other_bytes) {
    if (!earlier.found || earlier.highest < found) earlier.highest = found;
    earlier.found = true;
    if (found == version && other_bytes) earlier.same_version_other_bytes = true;
  };
  for (const std::string& file_name : plan.stale) {
    release_name parsed;
    std::string ignored;
    if (!parse_release_name(file_name, parsed, ignored)) continue;
    const release_version found{parsed.tag.tag_byte2, parsed.tag.tag_byte3};
    const bool other_bytes = parsed.tag.out_crc != now.release_crc;
    // Only a file that would change what the guard says is read, one at a time, and only one
    // whose bytes are a release file of the name counts: a file of the user's under such a name
    // proves no release.
    if (found < version || (found == version && !other_bytes)) {
      note(found, other_bytes);
      continue;
    }
    folder_entry entry;
    std::string why_kept;
    const bool checked = check_stale_file(folder, name, file_name, entry, why_kept, ignored);
    close_entry(entry);
    if (checked && why_kept.empty() && !is_temporary_name(file_name, name))
      note(found, other_bytes);
  }
  for (const manifest_file& file : now.files) {
    if (!is_release_row(file)) continue;
    const file_match match = match_digest(folder, file.name, file.sha256);
    if (match != file_match::none) note(version, match == file_match::other);
  }
  return earlier;
}

// The kept files' lines: each of the first few, then one line for the rest, so that a folder of
// many years' files does not flood a build log.
constexpr size_t kept_lines_in_full = 20;

struct kept_lines {
  bool dry_run = false;
  size_t count = 0;
};

void tell_kept(console& out, kept_lines& kept, const std::string& path, const std::string& why,
               folder_release_outcome& outcome) {
  if (++kept.count <= kept_lines_in_full) {
    if (kept.dry_run) {
      say_would_keep(out, path, why);
    } else {
      say_kept(out, path, why);
    }
  }
  outcome.kept.push_back(path);
}

void tell_kept_in_all(console& out, const kept_lines& kept, const std::string& name) {
  if (kept.count > kept_lines_in_full) say_more_kept(out, kept.count - kept_lines_in_full, name);
}

// The stale files, one at a time: each is opened, checked, removed or kept, and closed before
// the next, so that a folder of any number of them needs one file open. A dry run only checks.
bool go_through_stale_files(const open_folder& folder, const folder_release_request& request,
                            const folder_plan& plan, console& out,
                            folder_release_outcome& outcome) {
  kept_lines kept;
  kept.dry_run = request.dry_run;
  bool all_removed = true;
  // The first failure's reason: the others have their own fail lines.
  const auto failed_removal = [&](const std::string& path, const std::string& reason) {
    if (all_removed) {
      outcome.failure =
          "an earlier release's file could not be removed: " + remove_failure(path, reason);
    }
    all_removed = false;
  };
  for (const std::string& file_name : plan.stale) {
    const std::string path = folder.path + file_name;
    folder_entry entry;
    std::string why_kept;
    if (!check_stale_file(folder, request.name, file_name, entry, why_kept, outcome.failure)) {
      close_entry(entry);
      return false;
    }
    if (!why_kept.empty() || request.dry_run) {
      close_entry(entry);
      if (why_kept.empty()) {
        say_would_remove(out, path);
        if (!can_remove_entry(folder, file_name, why_kept)) failed_removal(path, why_kept);
      } else {
        tell_kept(out, kept, path, why_kept, outcome);
      }
      continue;
    }
    if (request.checked) request.checked(file_name);
    std::string reason;
    const removal removed = remove_entry(folder, file_name, entry, reason);
    close_entry(entry);
    if (removed == removal::removed) {
      say_removed(out, path);
      outcome.removed.push_back(path);
    } else if (removed == removal::changed) {
      tell_kept(out, kept, path, "it changed since it was checked; what is under the name stays",
                outcome);
    } else {
      say_remove_failed(out, path);
      failed_removal(path, reason);
    }
  }
  tell_kept_in_all(out, kept, request.name);
  return all_removed;
}

// Removes release.txt or release.json, held open as entry since it was read: there says whether
// it is still to go, and is cleared once it has been seen to.
bool remove_listing(const open_folder& folder, std::string_view file_name, bool& there,
                    folder_entry& entry, console& out, std::string& failure) {
  if (!there) return true;
  there = false;
  const std::string path = folder.path + std::string(file_name);
  std::string reason;
  const removal removed = remove_entry(folder, std::string(file_name), entry, reason);
  close_entry(entry);
  if (removed != removal::removed) {
    say_remove_failed(out, path);
    failure =
        remove_failure(path, removed == removal::changed ? "it changed since it was read" : reason);
    return false;
  }
  say_removed(out, path);
  return true;
}

bool remove_manifest(const open_folder& folder, folder_plan& plan, console& out,
                     std::string& failure) {
  return remove_listing(folder, manifest_name, plan.manifest_there, plan.manifest, out, failure);
}

bool remove_release_json(const open_folder& folder, folder_plan& plan, console& out,
                         std::string& failure) {
  return remove_listing(folder, release_json_name, plan.json_there, plan.json, out, failure);
}

// A dry run's lines: what the real run would write, keep and remove, in its order; its end is
// the run's, as far as it can be told without writing: each file that would change is looked at
// for what would stop the change.
bool tell_dry_run(const open_folder& folder, const folder_release_request& request,
                  const release& made, const std::vector<extra_file>& extras,
                  const folder_plan& plan, console& out, folder_release_outcome& outcome) {
  // release.txt, then release.json: each goes at once unless it holds what the run would write,
  // and then before the first file that changes.
  struct listing {
    std::string_view file_name;
    bool there;
    bool current;
    bool goes;
  };
  listing listings[] = {
      {manifest_name, plan.manifest_there, plan.manifest_current,
       plan.manifest_there && !plan.manifest_current},
      {release_json_name, plan.json_there, plan.json_current,
       plan.json_there && !plan.json_current},
  };
  std::string why;
  const auto say_removal = [&](listing& file) {
    file.goes = true;
    const std::string path = folder.path + std::string(file.file_name);
    say_would_remove(out, path);
    if (can_remove_entry(folder, std::string(file.file_name), why)) return true;
    outcome.failure = remove_failure(path, why);
    return false;
  };
  for (listing& file : listings) {
    if (file.goes && !say_removal(file)) return false;
  }
  // A file that does not hold its bytes already would change: the listings would go first.
  const auto tell_would_write = [&](const std::string& file_name, bool held) {
    for (listing& file : listings) {
      if (!held && file.current && !file.goes && !say_removal(file)) return false;
    }
    say_would_create(out, folder.path + file_name);
    if (held || can_create_entry(folder, file_name, why)) return true;
    outcome.failure = "cannot create " + folder.path + file_name + ": " + why;
    return false;
  };
  const std::unique_ptr<char[]> buffer(new char[text_piece_size + text_copy_slack]);
  for (const release_file_row& row : release_file_rows) {
    if (!selects(request.types, row)) continue;
    const std::string& file_name = made.names.*row.name;
    const release_formatter format = row.format;
    const piece_formatter make = [&made, format](text_pieces& pieces, std::string& reason) {
      return format(made, pieces, reason);
    };
    if (!tell_would_write(file_name, text_file_held(folder, file_name, make, buffer.get()))) {
      return false;
    }
  }
  for (const extra_file& extra : extras) {
    if (!tell_would_write(extra.name, bytes_file_held(folder, extra.name, extra.bytes))) {
      return false;
    }
  }
  if (!go_through_stale_files(folder, request, plan, out, outcome)) return false;
  for (auto file = std::rbegin(listings); file != std::rend(listings); ++file) {
    const std::string path = folder.path + std::string(file->file_name);
    say_would_create(out, path);
    if ((file->goes || !file->there) &&
        !can_create_entry(folder, std::string(file->file_name), why)) {
      outcome.failure = "cannot create " + path + ": " + why;
      return false;
    }
  }
  return true;
}

// Puts text under file_name in folder through a temporary file.
bool put_manifest(const open_folder& folder, std::string_view file_name, const std::string& text,
                  console& out, std::string& failure) {
  write_trouble trouble;
  const file_write result = put_file(folder, std::string(file_name), text, trouble);
  if (!trouble.stranded.empty()) say_remove_failed(out, trouble.stranded);
  if (result != file_write::done) {
    failure = write_failure(folder.path + std::string(file_name), result, trouble);
    return false;
  }
  return true;
}

bool write_manifest(const open_folder& folder, const std::vector<std::string>& written,
                    console& out, std::string& failure) {
  std::string text;
  for (const std::string& path : written) text += path.substr(folder.path.size()) + "\n";
  return put_manifest(folder, manifest_name, text, out, failure);
}

// What release.json records of the release made from request, the extra files after its own.
bool make_manifest(const folder_release_request& request, const release& made,
                   const std::string& input_sha256, const std::vector<extra_file>& extras,
                   release_manifest& manifest, std::string& failure) {
  manifest_request asked;
  asked.name = request.name;
  asked.input_file = file_part(request.input);
  asked.input_sha256 = input_sha256;
  asked.types = request.types;
  asked.out_size = request.out_size;
  asked.has_slot = request.slot_size != 0;
  asked.slot_size = request.slot_size;
  asked.has_left_out = !made.left_out.empty();
  std::string reason;
  bool made_it = manifest_of_release(made, asked, manifest, reason);
  for (const extra_file& extra : extras) {
    made_it = made_it && add_factory_file(manifest, extra.name, extra.bytes, reason);
  }
  if (!made_it) {
    failure = "cannot make " + std::string(release_json_name) + ": " + reason;
    return false;
  }
  return true;
}

bool lock_for_the_run(held_folder& held, const folder_release_request& request,
                      std::string& failure) {
  std::string reason;
  const folder_lock locked = lock_folder(held.folder, request.lock_wait, reason);
  if (locked == folder_lock::taken) return true;
  if (locked == folder_lock::timed_out) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::duration<double>>(request.lock_wait).count();
    char waited[32];
    std::snprintf(waited, sizeof waited, "%g", seconds);
    failure = "the output directory " + request.folder +
              " is locked by another release; gave up waiting after " + waited + " s";
  } else {
    failure = "cannot lock the output directory " + request.folder + ": " + reason;
  }
  return false;
}

std::vector<std::string> new_file_names(const std::string& types, const release& made) {
  std::vector<std::string> names;
  for (const release_file_row& row : release_file_rows) {
    if (selects(types, row)) names.push_back(made.names.*row.name);
  }
  return names;
}

// The verdicts on the extra files from the bytes that are to be written.
bool check_extra_files(const folder_release_request& request, const std::string& path,
                       const std::vector<extra_file>& extras, const release& made, console& out,
                       std::string& failure) {
  for (const extra_file& extra : extras) {
    if (request.check_extra &&
        !request.check_extra(path + extra.name, extra.bytes, made, false, out, failure)) {
      return false;
    }
  }
  return true;
}

// The extra files after the release files, each read back from the folder as it was written
// and held to check_extra.
bool write_extra_files(const folder_release_request& request, const open_folder& folder,
                       const std::vector<extra_file>& extras, const release& made, console& out,
                       std::vector<std::string>& written, std::string& failure) {
  for (const extra_file& extra : extras) {
    if (!write_output_file(out, folder, extra.name, extra.bytes, release_file::binary, &failure)) {
      return false;
    }
    written.push_back(folder.path + extra.name);
    if (!request.check_extra) continue;
    folder_entry entry;
    std::string bytes;
    std::string reason;
    bool read = open_entry(folder, extra.name, entry, reason);
    if (read && entry.kind != entry_kind::regular) {
      read = false;
      reason = kind_text(entry.kind);
    }
    read = read &&
           read_whole_entry(entry, extra.bytes.size(), "larger than was written", bytes, reason);
    close_entry(entry);
    if (!read) {
      failure = "cannot read " + folder.path + extra.name + " back: " + reason;
      return false;
    }
    if (!request.check_extra(folder.path + extra.name, bytes, made, true, out, failure)) {
      return false;
    }
  }
  return true;
}

// The folder's path as the console names its files, for a folder that is not opened.
std::string folder_path_of(const std::string& folder) {
  if (folder.empty() || ends_in_folder_separator(folder)) return folder;
  return folder + "/";
}
}  // namespace

bool is_release_file_of(std::string_view file_name, std::string_view name) {
  if (file_name == manifest_name || file_name == release_json_name ||
      is_release_name_of(file_name, name) || is_temporary_file_of(file_name, manifest_name) ||
      is_temporary_file_of(file_name, release_json_name) ||
      is_pid_temporary_file_of(file_name, name)) {
    return true;
  }
  // A temporary file carries the stem of the file it stands for; rows of one marker share one.
  return std::any_of(std::begin(release_file_rows), std::end(release_file_rows),
                     [&](const release_file_row& row) {
                       return is_temporary_file_of(file_name, stem_of(name, row));
                     });
}

bool holds_release_of(std::string_view file_name, std::string_view name, std::string_view bytes,
                      std::string& reason) {
  factory_name factory;
  if (parse_factory_name(file_name, factory)) {
    return holds_factory_file_of(file_name, name, bytes, reason);
  }
  release_name parsed;
  if (!parse_release_name(file_name, parsed, reason)) return false;
  // The byte list and the expansion share ".hex", and a byte list's name is the expansion's name
  // of the base name with "_AP" added: "x_AP_01_02_V3.4_CRC96EE.hex" is the byte list of x or
  // the expansion of x_AP. What the file holds tells them apart, as it tells vellumtide-check,
  // and its stem must then be that file's stem of name exactly.
  const release_file_row& row = release_file_of(parsed, bytes);
  if (parsed.stem != stem_of(name, row)) {
    const bool marked = !row.marker.empty() && ends_with(parsed.stem, row.marker);
    const std::string base(
        parsed.stem.substr(0, parsed.stem.size() - (marked ? row.marker.size() : 0)));
    reason = std::string(row.what) + " of the base name " + base;
    return false;
  }
  checked_release checked;
  return check_release_text(file_name, bytes, checked, reason);
}

bool usable_release_name(std::string_view name, std::string& reason) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", c);
      reason = "NAME holds the control character " + std::string(code) + " at position " +
               std::to_string(i + 1) + "; a release name is one line of text";
      return false;
    }
  }
  return true;
}

namespace {

// Whether the folder a dry run finds missing could be made, as the run would make it.
bool could_make_folder(const std::string& folder, std::string& failure) {
  std::error_code error;
  fs::path existing = file_path(folder);
  while (!fs::exists(fs::symlink_status(existing, error)) && existing.has_relative_path() &&
         existing != existing.parent_path()) {
    existing = existing.parent_path();
  }
  if (existing.empty()) existing = ".";
  std::string why;
  if (existing == file_path(folder)) {
    why = "it is a link to nothing";
  } else if (!fs::is_directory(fs::status(existing, error))) {
    why = file_name_text(existing) + " is not a folder";
  } else if (!can_make_in(file_name_text(existing), why)) {
    why = file_name_text(existing) + ": " + why;
  } else {
    return true;
  }
  failure = "cannot make the output directory " + folder + ": " + why;
  return false;
}

}  // namespace

bool release_into_folder(const folder_release_request& request, console& out,
                         folder_release_outcome& outcome) {
  outcome = folder_release_outcome();
  if (!usable_release_name(request.name, outcome.failure)) return false;
  bool exists = false;
  if (!folder_usable(request.folder, exists, outcome.failure)) return false;
  if (!input_usable(request.input, outcome.failure)) return false;

  // The release's names are file names in the folder; the console adds the folder's path.
  release_request core_request;
  core_request.out_size = request.out_size;
  core_request.output_base_name = request.name;
  core_request.select_window = request.select_window;
  core_request.window = request.window;
  core_request.keep_left_out_bytes = request.keep_left_out_bytes;
  core_request.survey_windows = true;
  core_request.find_conflicts = true;
  const auto made = std::make_unique<release>();
  const std::string failed = "the release of " + request.input + " failed";
  sha256_digest input_digest;
  const input_observer seen = [&input_digest](std::string_view bytes) {
    add_to_digest(input_digest, bytes);
  };
  if (!make_release_from_file(request.input, core_request, *made, out, &outcome.advice,
                              request.terms, seen)) {
    outcome.failure = failed;
    return false;
  }
  if (request.accept && !request.accept(*made, out, outcome.failure)) return false;
  std::string input_sha256;
  if (!finish_digest(input_digest, input_sha256)) {
    outcome.failure = "cannot take the SHA-256 of " + request.input;
    return false;
  }
  std::vector<extra_file> extras;
  if (request.extra_files && !request.extra_files(*made, out, extras, outcome.failure)) {
    return false;
  }
  release_manifest manifest;
  if (!make_manifest(request, *made, input_sha256, extras, manifest, outcome.failure)) {
    return false;
  }
  const std::string json_text = manifest_text(manifest);
  folder_plan plan;
  plan.new_names = new_file_names(request.types, *made);
  for (const extra_file& extra : extras) plan.new_names.push_back(extra.name);
  if (!exists && request.dry_run) {
    open_folder missing;
    missing.path = folder_path_of(request.folder);
    if (!check_extra_files(request, missing.path, extras, *made, out, outcome.failure)) {
      return false;
    }
    for (const std::string& file_name : plan.new_names) {
      say_would_create(out, missing.path + file_name);
    }
    say_would_create(out, missing.path + std::string(release_json_name));
    say_would_create(out, missing.path + std::string(manifest_name));
    return could_make_folder(request.folder, outcome.failure);
  }

  if (!exists && !make_folder(request.folder, outcome.failure)) return false;
  held_folder held;
  std::string reason;
  if (!open_folder_at(request.folder, held.folder, reason)) {
    outcome.failure = "cannot open the output directory " + request.folder + ": " + reason;
    return false;
  }
  if (!lock_for_the_run(held, request, outcome.failure)) return false;
  if (!plan_folder(held.folder, request, plan, outcome.failure)) return false;
  plan.json_current = plan.json_there && plan.json_text == json_text;
  // The earlier release is read while nothing has changed yet, so that a refusal leaves the
  // folder as it was.
  const earlier_release earlier = earlier_release_of(held.folder, plan, request.name, manifest);
  if (!guard_earlier_release(earlier, version_of(made->image), request.require_newer, out,
                             outcome.failure)) {
    return false;
  }
  if (request.dry_run) {
    return check_extra_files(request, held.folder.path, extras, *made, out, outcome.failure) &&
           tell_dry_run(held.folder, request, *made, extras, plan, out, outcome);
  }
  // An extra file the check would not take is never written: held to it in memory first, in
  // silence, and read back from the folder after it is written.
  console silent;
  if (!check_extra_files(request, held.folder.path, extras, *made, silent, outcome.failure)) {
    return false;
  }

  // release.txt and release.json go before the first file that changes; one that holds what
  // this run would write there already stays as long as none of the release's files changes.
  const std::function<bool()> before_change = [&]() {
    return remove_manifest(held.folder, plan, out, outcome.failure) &&
           remove_release_json(held.folder, plan, out, outcome.failure);
  };
  if (plan.manifest_there && !plan.manifest_current &&
      !remove_manifest(held.folder, plan, out, outcome.failure)) {
    return false;
  }
  if (plan.json_there && !plan.json_current &&
      !remove_release_json(held.folder, plan, out, outcome.failure)) {
    return false;
  }
  if (plan.manifest_there || plan.json_there) held.folder.before_change = &before_change;
  const open_folder& folder = held.folder;
  std::string write_failure;
  if (!write_release_files(request.types, *made, folder, out, outcome.written, &write_failure) ||
      !write_extra_files(request, folder, extras, *made, out, outcome.written, write_failure)) {
    // A release.txt that could not go before the first change has said why.
    if (outcome.failure.empty()) {
      outcome.failure = write_failure.empty() ? failed : failed + ": " + write_failure;
    }
    return false;
  }
  held.folder.before_change = nullptr;
  // A release.txt or release.json that stays is let go, so that it can be read again, and
  // replaced, by name.
  close_entry(plan.manifest);
  close_entry(plan.json);
  return go_through_stale_files(folder, request, plan, out, outcome) &&
         put_manifest(folder, release_json_name, json_text, out, outcome.failure) &&
         write_manifest(folder, outcome.written, out, outcome.failure);
}

}  // namespace vellumtide
