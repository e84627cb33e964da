/*
 * Starts a child with CreateProcessW and reports failures under the POSIX call names and codes.
 * StartProgramWith turns the arguments into one wide command line, gathers three inheritable
 * standard handles in Handles, and limits inheritance to them through an attribute list. The
 * process handle it returns as a number belongs to the caller, who gives it up through one call of
 * WaitProgram or ReleaseProgram.
 */
#include "platform/programs.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <memory>

#include "platform/windows_text.h"

namespace qv::platform {

namespace {

HANDLE OpenNull(bool write) {
  // The TRUE makes the handle inheritable, which one from CreateFileW is not by default.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

// Closes this process's copies on every return path. A started child has its own, and a pipe's
// write end left open here would keep the pipe's reader from seeing the end.
struct Handles {
  HANDLE in = INVALID_HANDLE_VALUE, out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
  bool own_out = true;
  ~Handles() {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE && own_out) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  }
};

// A duplicate of the descriptor's handle that the child may inherit, or the null device for -1; the
// caller's own descriptor stays private. False for a descriptor that is not open.
bool ChildHandle(int fd, HANDLE* out) {
  // A failed open still returns true, with INVALID_HANDLE_VALUE in out; the caller tests for that
  // separately and reports the system's error instead of EBADF.
  if (fd < 0) {
    *out = OpenNull(true);
    return true;
  }
  HANDLE mine = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  return mine != INVALID_HANDLE_VALUE &&
         DuplicateHandle(GetCurrentProcess(), mine, GetCurrentProcess(), out, 0, TRUE, DUPLICATE_SAME_ACCESS);
}

// The environment block CreateProcessW takes: each NAME=VALUE ended by a NUL, and one more at the end
// (an empty block is two NULs: the string's own terminator is the second).
std::wstring EnvironmentBlock(const std::vector<std::string>& environment) {
  // For example, A=1 and B=2 become A=1 NUL B=2 NUL NUL.
  std::wstring block;
  for (const std::string& entry : environment) {
    block += Widen(entry);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

Result<std::intptr_t> StartProgram(const std::string& program, const std::vector<std::string>& args, int out_fd) {
  return StartProgramWith(program, args, ProgramStreams{out_fd});
}

Result<std::intptr_t> StartProgramWith(const std::string& program, const std::vector<std::string>& args,
                                       const ProgramStreams& streams) {
  const auto failed = [&program](int code) { return NewPathError("posix_spawnp", program, code); };
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring line = Widen(QuoteCommandLine(argv));

  Handles h;
  h.in = OpenNull(false);
  if (!ChildHandle(streams.out_fd, &h.out) || !ChildHandle(streams.err_fd, &h.err)) return failed(EBADF);
  if (h.in == INVALID_HANDLE_VALUE || h.out == INVALID_HANDLE_VALUE || h.err == INVALID_HANDLE_VALUE)
    return failed(ErrnoOfWindowsError(GetLastError()));

  // Only the three standard handles pass to the child, whatever else is inheritable in this process.
  SIZE_T size = 0;
  // This first call is expected to fail; it serves to set size to the bytes a list of one
  // attribute needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::unique_ptr<char[]> storage(new char[size]);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return failed(ErrnoOfWindowsError(GetLastError()));
  // The list keeps a pointer to this array, so the array must outlive the list.
  HANDLE pass[3] = {h.in, h.out, h.err};
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, pass, sizeof pass, nullptr, nullptr);

  STARTUPINFOEXW si{};
  // The size is that of the extended structure, which together with EXTENDED_STARTUPINFO_PRESENT
  // makes the attribute list count.
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = h.in;
  si.StartupInfo.hStdOutput = h.out;
  si.StartupInfo.hStdError = h.err;
  std::wstring env;
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT;
  if (streams.environment != nullptr) {
    env = EnvironmentBlock(*streams.environment);
    // Tells CreateProcessW that the block holds wide characters, not ANSI ones.
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  PROCESS_INFORMATION pi{};
  // With no application name, the program is taken from the start of the line and searched for.
  // The line must be writable, and inheritance must be on for the handle list to work.
  BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                           streams.environment != nullptr ? env.data() : nullptr, nullptr, &si.StartupInfo, &pi);
  // Read before the list is deleted, since later calls may change the last error.
  DWORD code = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  if (!ok) return failed(ErrnoOfWindowsError(code));
  CloseHandle(pi.hThread);
  return reinterpret_cast<std::intptr_t>(pi.hProcess);
}

Result<ProgramExit> WaitProgram(std::intptr_t child) {
  HANDLE p = reinterpret_cast<HANDLE>(child);
  DWORD code = 0;
  if (WaitForSingleObject(p, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(p, &code)) {
    const int err = ErrnoOfWindowsError(GetLastError());
    CloseHandle(p);
    return NewSyscallError("waitpid", err);
  }
  CloseHandle(p);
  // No end is reported as a signal here. Codes above the int range turn negative: 0xC0000005 comes
  // out as -1073741819.
  return ProgramExit{false, static_cast<int>(code)};
}

void ReleaseProgram(std::intptr_t child) { CloseHandle(reinterpret_cast<HANDLE>(child)); }

std::string SignalName(int signo) { return "signal " + std::to_string(signo); }

}  // namespace qv::platform
