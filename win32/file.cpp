// The file layer on Windows.
//
// A replacement is written to a new file beside the target (CREATE_NEW, so
// it is never someone else's), flushed with FlushFileBuffers, and moved over
// the target with MoveFileExA(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH): one rename within the directory, which either
// happens or leaves the target as it was. ReplaceFileA would also carry the
// target's security descriptor over, but it moves the old file out of the
// way first and has failures that leave the target under another name; a
// file that loses its place is worse than one that inherits its directory's
// permissions. The target's attributes (read-only aside, which refuses the
// move as it refuses a write) are copied onto the new file.
#include <windows.h>

#include <cstdint>
#include <cstdio>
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

class Win32Replacement final : public ReplacementFile {
 public:
  Win32Replacement(HANDLE handle, std::string temporary, std::string target, DWORD attributes)
      : handle_(handle), temporary_(std::move(temporary)), target_(std::move(target)), attributes_(attributes) {}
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
    if (handle_ == INVALID_HANDLE_VALUE) {
      Fail(ERROR_INVALID_HANDLE);
      return 0;
    }
    return Transfer(static_cast<const char*>(buffer), count, true, [this](const char* at, DWORD want, DWORD* n) {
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
    if (error_ == 0 && !FlushFileBuffers(handle_)) Fail(GetLastError());
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (error_ == 0 && attributes_ != 0 && !SetFileAttributesA(temporary_.c_str(), attributes_)) {
      Fail(GetLastError());
    }
    if (error_ == 0 &&
        !MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      Fail(GetLastError());
    }
    if (error_ != 0) {
      Discard();
      return false;
    }
    finished_ = true;
    return true;
  }

  int error() const override { return static_cast<int>(error_); }

 private:
  void Fail(DWORD error) {
    if (error_ == 0) error_ = error != 0 ? error : ERROR_WRITE_FAULT;
  }

  void Discard() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!finished_) {
      SetFileAttributesA(temporary_.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(temporary_.c_str());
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
  std::string temporary_;
  std::string target_;
  DWORD attributes_;
  DWORD error_ = 0;
  // Committed, or discarded: the temporary file is no longer ours to remove.
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ReplacementFile> BeginReplacing(const char* path, int& error) {
  error = 0;
  if (path == nullptr || path[0] == '\0') {
    error = ERROR_INVALID_NAME;
    return nullptr;
  }
  const std::string target = path;
  const DWORD old = GetFileAttributesA(path);
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = ERROR_DIRECTORY;
    return nullptr;
  }
  if (old != INVALID_FILE_ATTRIBUTES) {
    // A device or a pipe is not a file to replace; a file another program
    // holds open for writing without sharing is refused as it would refuse
    // a write.
    const HANDLE probe =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      error = static_cast<int>(GetLastError());
      return nullptr;
    }
    const bool disk_file = GetFileType(probe) == FILE_TYPE_DISK;
    CloseHandle(probe);
    if (!disk_file) {
      error = ERROR_INVALID_NAME;
      return nullptr;
    }
  }

  const std::size_t separator = target.find_last_of("/\\:");
  const std::string prefix = separator == std::string::npos ? std::string() : target.substr(0, separator + 1);
  const std::string base = target.substr(prefix.size()).substr(0, kLongestBaseInTemporaryName);
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string temporary;
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%lx.%llx.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long long>(counter.QuadPart) + attempt * 0x9E3779B9ull);
    temporary = prefix + "~" + base + suffix;
    handle = CreateFileA(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return nullptr;
  }
  const DWORD attributes = old == INVALID_FILE_ATTRIBUTES ? 0 : old & kKeptAttributes;
  std::unique_ptr<ReplacementFile> file(new (std::nothrow) Win32Replacement(handle, temporary, target, attributes));
  if (file == nullptr) {
    CloseHandle(handle);
    DeleteFileA(temporary.c_str());
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  return file;
}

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
