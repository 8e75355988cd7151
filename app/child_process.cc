/*
 * Starts a program with its output on a pipe, reads that pipe to its end, then waits for the
 * program and hands back its status. The order matters: the parent closes its own write end before
 * reading, since a pipe ends only when no writer is left, and waits only after reading, since a
 * child facing a full pipe would block for good. Windows takes a single command line, so the
 * arguments are quoted into one string there; POSIX takes the vector itself.
 */
#include "app/child_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace vellumtide {

#ifdef _WIN32

namespace {

// Holds back a run of backslashes until the next character shows what they mean. In a\b the one
// backslash is written as it is; in a\"b, where it stands before a quote, it becomes 1 * 2 + 1 = 3
// backslashes and then the quote.
void append_quoted(std::string& line, const std::string& arg) {
  line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are halved by the reader, and the quote itself is escaped.
    if (c == '"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  // Before the closing quote they would escape it.
  line.append(backslashes * 2, '\\');
  line += '"';
}

// The command line that a Windows program's C runtime splits back into exactly args (the rules
// of CommandLineToArgvW): each argument quoted, backslashes doubled only before a quote.
std::string windows_command_line(const std::string& program, const std::vector<std::string>& args) {
  // The program name is read up to the next quote, without escapes; it cannot hold one anyway.
  std::string line = "\"" + program + "\"";
  for (const std::string& arg : args) {
    line += ' ';
    append_quoted(line, arg);
  }
  return line;
}

// Converts from the ANSI code page in two passes, the first of which only measures. Empty text
// returns early because MultiByteToWideChar treats a zero length as an error.
std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string last_error_text() { return "Windows error " + std::to_string(GetLastError()); }

}  // namespace

bool run_child_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_directory, child_result& result,
                       std::string& reason) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    reason = "cannot make a pipe: " + last_error_text();
    return false;
  }
  // Only the write end is for the child. A child that inherited the read end too would keep a
  // reader alive itself and not notice when the parent stops reading.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line it is given, so this must be a mutable string
  // of its own.
  std::wstring command_line = widen(windows_command_line(program.string(), args));
  std::wstring application = program.wstring();
  std::wstring directory = working_directory.wstring();
  // The application name is given, so Windows does not search for the program.
  BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                0, nullptr, directory.c_str(), &startup, &process);
  CloseHandle(write_end);
  if (!started) {
    reason = "cannot start " + program.string() + ": " + last_error_text();
    CloseHandle(read_end);
    return false;
  }
  char buffer[4096];
  DWORD got = 0;
  // ReadFile fails with a broken pipe once the last writer has closed its end; that is the normal
  // way out of this loop.
  while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.status = static_cast<int>(code);
  result.signalled = false;
  return true;
}

std::filesystem::path own_program_path() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (size == 0) return std::filesystem::path();
    // A result as long as the buffer means the path was cut off. The buffer then doubles, from 260
    // characters to 520 and so on, until the path fits with room to spare.
    if (size < name.size()) {
      name.resize(size);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

#else

bool run_child_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_directory, child_result& result,
                       std::string& reason) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    reason = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  std::string program_name = program.string();
  std::vector<char*> argv;
  argv.push_back(program_name.data());
  // execv wants pointers to writable characters, which the const args cannot give. argv points
  // into these copies, so they must neither change nor go away before the exec.
  std::vector<std::string> arg_copies = args;
  for (std::string& arg : arg_copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // fork and exec: posix_spawn has no portable way to start the child in another folder.
  pid_t child = fork();
  if (child < 0) {
    reason = std::string("cannot start a process: ") + std::strerror(errno);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return false;
  }
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
    // Once descriptors 1 and 2 refer to the pipe, the originals are surplus; left open, they would
    // pass through the exec into the new program.
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    // _exit rather than exit: the child holds a copy of the parent's stdio buffers and exit
    // handlers, and must not flush or run them a second time.
    if (chdir(working_directory.c_str()) != 0) _exit(126);
    execv(program_name.c_str(), argv.data());
    // Reached only when execv fails, as it does not return otherwise. The parent looks for this
    // 127 below.
    _exit(127);
  }
  close(pipe_ends[1]);
  char buffer[4096];
  for (;;) {
    ssize_t got = read(pipe_ends[0], buffer, sizeof(buffer));
    if (got > 0) {
      result.output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // Zero is the end of the pipe. An error other than EINTR ends the reading too, and output
      // keeps what had arrived by then.
      break;
    }
  }
  close(pipe_ends[0]);
  int wait_status = 0;
  // Waiting also clears the ended child from the process table, so an interrupted wait is repeated
  // rather than given up.
  while (waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR) {
      reason = std::string("cannot wait for ") + program_name + ": " + std::strerror(errno);
      return false;
    }
  }
  // The two macros that extract a number are each valid only for their own kind of ending, so this
  // test comes first. A child killed by SIGKILL gives signalled and status 9.
  result.signalled = WIFSIGNALED(wait_status);
  result.status = result.signalled ? WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
  // exec failed in the child: the program is not there or cannot run.
  if (!result.signalled && result.status == 127 && result.output.empty()) {
    reason = "cannot start " + program_name;
    return false;
  }
  return true;
}

std::filesystem::path own_program_path() {
  std::error_code error;
  // Linux keeps this link pointing at the running binary. Where there is no such link, the error
  // turns into an empty path.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

#endif

}  // namespace vellumtide
