// The file layer on Windows.
//
// A replacement is written to a new file beside the target, named
// "~NAME.<pid>.<random>.tmp" (CREATE_NEW, so it is never someone else's) and
// held open without delete sharing, which is its writer's lock: while the
// writer lives nobody can delete it, and once it is gone the next save of
// the target can, and does. The file is flushed with FlushFileBuffers and
// renamed over the target through its own handle (FileRenameInfo, replacing:
// one rename within the directory, which either happens or leaves the
// target as it was; MoveFileExW where that is not offered). ReplaceFileW
// would also carry the target's security descriptor over, but it moves the
// old file out of the way first and has failures that leave the target
// under another name; a file that loses its place is worse than one that
// inherits its directory's permissions. The target's attributes are copied
// onto the new file; a read-only target is refused, as a write to it would be.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <new>
#include <string>

#include "platform/file.h"

namespace td0::platform {

namespace {

constexpr std::uint64_t kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());
// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kLargestTransfer = 1u << 30;
constexpr std::size_t kLongestBaseInTemporaryName = 160;
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::wstring Wide(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  wide.pop_back();
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
  text.pop_back();
  return text;
}

// The path of the file an open handle names, links and junctions followed:
// "C:\\dir\\file" or "\\\\server\\share\\file". Empty when the system cannot say.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
      if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
      return path;
    }
    path.assign(length + 1, L'\0');
  }
  return {};
}

// "~BASE.<pid>.<16 hex digits>.tmp".
std::wstring TemporaryName(const std::wstring& base, unsigned attempt) {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  wchar_t suffix[48];
  std::swprintf(suffix, 48, L".%lu.%016llx.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                (static_cast<unsigned long long>(counter.QuadPart) + attempt) * 0x9E3779B97F4A7C15ull);
  return L"~" + base + suffix;
}

bool IsTemporaryNameOf(const std::wstring& name, const std::wstring& base) {
  if (name.size() < base.size() + 2 || name[0] != L'~' || name.compare(1, base.size(), base) != 0) return false;
  std::size_t at = 1 + base.size();
  if (name[at++] != L'.') return false;
  const std::size_t digits = at;
  while (at < name.size() && name[at] >= L'0' && name[at] <= L'9') ++at;
  if (at == digits || at >= name.size() || name[at++] != L'.') return false;
  for (int i = 0; i < 16; ++i, ++at) {
    if (at >= name.size() || !((name[at] >= L'0' && name[at] <= L'9') || (name[at] >= L'a' && name[at] <= L'f'))) {
      return false;
    }
  }
  return name.compare(at, std::wstring::npos, L".tmp") == 0;
}

// Removes the temporary files of `base` in `prefix` whose writers are gone:
// a live writer holds its file open without delete sharing, so the delete
// of its file fails.
void RemoveStaleTemporaries(const std::wstring& prefix, const std::wstring& base) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((prefix + L"~" + base + L".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsTemporaryNameOf(found.cFileName, base)) {
      DeleteFileW((prefix + found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

class Win32Replacement final : public ReplacementFile {
 public:
  Win32Replacement(HANDLE handle, HANDLE target_hold, std::wstring temporary, std::wstring target,
                   std::string directory, DWORD attributes, const ReplacementOptions& options)
      : handle_(handle),
        target_hold_(target_hold),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        directory_(std::move(directory)),
        attributes_(attributes),
        options_(options) {}
  ~Win32Replacement() override {
    if (!finished_) Discard();
  }
  Win32Replacement(const Win32Replacement&) = delete;
  Win32Replacement& operator=(const Win32Replacement&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override {
    return Transfer(static_cast<char*>(buffer), count, false, [this](char* at, DWORD want, DWORD* n) {
      return ReadFile(handle_, at, want, n, nullptr);
    });
  }

  std::size_t Write(const void* buffer, std::size_t count) override {
    if (handle_ == INVALID_HANDLE_VALUE || finished_) {
      Fail(ERROR_INVALID_HANDLE);
      return 0;
    }
    return Transfer(static_cast<const char*>(buffer), count, true, [this](const char* at, DWORD want, DWORD* n) {
      if (const int injected = Injected(ReplacementStep::kWrite)) {
        SetLastError(static_cast<DWORD>(injected));
        return FALSE;
      }
      return WriteFile(handle_, at, want, n, nullptr);
    });
  }

  std::uint64_t Position() const override {
    LARGE_INTEGER at{};
    return SetFilePointerEx(handle_, LARGE_INTEGER{}, &at, FILE_CURRENT) ? static_cast<std::uint64_t>(at.QuadPart)
                                                                          : 0;
  }

  void SetPosition(std::uint64_t position) override { Seek(position); }

  std::uint64_t Size() const override {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  }

  // Position stays where it is, except that emptying the file puts it at 0.
  void SetSize(std::uint64_t size) override {
    const std::uint64_t at = size == 0 ? 0 : Position();
    if (!Seek(size) || !SetEndOfFile(handle_)) Fail(GetLastError());
    Seek(at);
  }

  bool Commit() override {
    if (handle_ == INVALID_HANDLE_VALUE || finished_) {
      Fail(ERROR_INVALID_HANDLE);
      return false;
    }
    if (error_ == 0) {
      const int injected = Injected(ReplacementStep::kFlush);
      if (injected != 0 || !FlushFileBuffers(handle_)) Fail(injected != 0 ? static_cast<DWORD>(injected) : GetLastError());
    }
    if (error_ == 0 && attributes_ != 0) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = attributes_;
      if (!SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic)) Fail(GetLastError());
    }
    // The target's own handle goes first: a file held open cannot be replaced.
    if (target_hold_ != INVALID_HANDLE_VALUE) CloseHandle(target_hold_);
    target_hold_ = INVALID_HANDLE_VALUE;
    if (error_ == 0) {
      const int injected = Injected(ReplacementStep::kRename);
      if (injected != 0) {
        Fail(static_cast<DWORD>(injected));
      } else if (!RenameOverTarget()) {
        Fail(GetLastError());
      }
    }
    if (error_ != 0) {
      Discard();
      return false;
    }
    finished_ = true;
    Named(false);
    return true;
  }

  int error() const override { return static_cast<int>(error_); }
  const std::string& directory() const override { return directory_; }

 private:
  void Fail(DWORD error) {
    if (error_ == 0) error_ = error != 0 ? error : ERROR_WRITE_FAULT;
  }

  int Injected(ReplacementStep step) const { return options_.fault ? options_.fault(step) : 0; }

  void Named(bool exists) const {
    if (options_.named) options_.named(Narrow(temporary_), exists);
  }

  // Through the file's own handle, so that its lock holds to the end; where
  // the system does not rename that way, by name after closing it.
  bool RenameOverTarget() {
    const std::wstring nt_name = target_.rfind(L"\\\\", 0) == 0 ? L"\\??\\UNC\\" + target_.substr(2)
                                                                  : L"\\??\\" + target_;
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + nt_name.size() * sizeof(wchar_t);
    std::wstring storage(bytes / sizeof(wchar_t) + 1, L'\0');
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nt_name.size() * sizeof(wchar_t));
    std::copy(nt_name.begin(), nt_name.end(), rename->FileName);
    if (SetFileInformationByHandle(handle_, FileRenameInfo, rename, static_cast<DWORD>(bytes))) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
      return true;
    }
    const DWORD failure = GetLastError();
    if (failure != ERROR_INVALID_PARAMETER && failure != ERROR_NOT_SUPPORTED && failure != ERROR_INVALID_FUNCTION) {
      SetLastError(failure);
      return false;
    }
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  void Discard() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      FILE_DISPOSITION_INFO remove{TRUE};
      SetFileInformationByHandle(handle_, FileDispositionInfo, &remove, sizeof remove);
      CloseHandle(handle_);
    }
    handle_ = INVALID_HANDLE_VALUE;
    if (target_hold_ != INVALID_HANDLE_VALUE) CloseHandle(target_hold_);
    target_hold_ = INVALID_HANDLE_VALUE;
    if (!finished_) {
      SetFileAttributesW(temporary_.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(temporary_.c_str());
      Named(false);
    }
    finished_ = true;
  }

  bool Seek(std::uint64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position < kLargestOffset ? position : kLargestOffset);
    return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
  }

  // One call moves at most kLargestTransfer bytes; goes on until `count` are
  // moved or a call moves none, and returns how many were. A write that
  // falls short is a failure that Commit will not pass.
  template <typename Byte, typename Call>
  std::size_t Transfer(Byte* bytes, std::size_t count, bool writing, Call call) {
    std::size_t done = 0;
    while (done < count) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(count - done < kLargestTransfer ? count - done : kLargestTransfer);
      if (!call(bytes + done, want, &n) || n == 0) {
        if (writing) Fail(n == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError());
        break;
      }
      done += n;
    }
    return done;
  }

  HANDLE handle_;
  // The target, open for writing without write sharing while this exists,
  // so that a second save of it is refused as another writer.
  HANDLE target_hold_;
  std::wstring temporary_;
  std::wstring target_;
  std::string directory_;
  DWORD attributes_;
  ReplacementOptions options_;
  DWORD error_ = 0;
  // Committed, or discarded: the temporary file is no longer ours to remove.
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ReplacementFile> BeginReplacing(const char* path, int& error, const ReplacementOptions& options) {
  error = 0;
  if (path == nullptr || path[0] == '\0') {
    error = ERROR_INVALID_NAME;
    return nullptr;
  }
  std::wstring target = Wide(path);
  const DWORD old = GetFileAttributesW(target.c_str());
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = ERROR_DIRECTORY;
    return nullptr;
  }
  // A read-only file is one its user means to keep; the rename would replace
  // it all the same, so it is refused here.
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  HANDLE hold = INVALID_HANDLE_VALUE;
  if (old != INVALID_FILE_ATTRIBUTES) {
    // Opened for writing, as a write would open it: a file another program
    // holds open for writing, or without write sharing, is refused, and
    // while this is held so is a second save. Readers that share writes are
    // not held up. A device or a pipe is not a file to replace.
    hold = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hold == INVALID_HANDLE_VALUE) {
      error = static_cast<int>(GetLastError());
      return nullptr;
    }
    const std::wstring final_path = GetFileType(hold) == FILE_TYPE_DISK ? FinalPath(hold) : std::wstring();
    if (final_path.empty()) {
      CloseHandle(hold);
      error = ERROR_INVALID_NAME;
      return nullptr;
    }
    // A symbolic link or a junction on the way: the file it names is replaced.
    target = final_path;
  } else {
    // The rename takes a full path with the system's separators.
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(target.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
      full.assign(length + 1, L'\0');
      length = GetFullPathNameW(target.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) {
      error = static_cast<int>(GetLastError());
      return nullptr;
    }
    full.resize(length);
    target = full;
  }

  const std::size_t separator = target.find_last_of(L"/\\:");
  const std::wstring prefix = separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
  const std::wstring base = target.substr(prefix.size()).substr(0, kLongestBaseInTemporaryName);
  const std::string directory = prefix.empty() ? std::string(".") : Narrow(prefix);
  RemoveStaleTemporaries(prefix, base);

  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring temporary;
  for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = prefix + TemporaryName(base, attempt);
    if (options.named) options.named(Narrow(temporary), true);
    // No delete sharing: the writer's lock on its name.
    handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD failure = GetLastError();
      if (options.named) options.named(Narrow(temporary), false);
      SetLastError(failure);
      if (failure != ERROR_FILE_EXISTS) break;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    return nullptr;
  }
  const DWORD attributes = old == INVALID_FILE_ATTRIBUTES ? 0 : old & kKeptAttributes;
  std::unique_ptr<ReplacementFile> file(
      new (std::nothrow) Win32Replacement(handle, hold, temporary, target, directory, attributes, options));
  if (file == nullptr) {
    CloseHandle(handle);
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    DeleteFileW(temporary.c_str());
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  return file;
}

bool IsHeldByAnotherWriter(int error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// NTFS writes a rename's directory entry with the rename (the temporary
// file's data were flushed before it); there is no directory to sync.
bool SyncDirectory(const std::string&) { return true; }

std::optional<FileIdentity> IdentifyFile(const char* path) {
  if (path == nullptr) return std::nullopt;
  // Opened for no access at all, just to ask who the file is.
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool IsSameFile(const char* first, const char* second) {
  const auto a = IdentifyFile(first);
  return a && a == IdentifyFile(second);
}

std::string SystemErrorText(int error) {
  char buffer[256] = "";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(error), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "Windows error " + std::to_string(error) : text;
}

}  // namespace td0::platform
