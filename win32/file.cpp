// The file layer on Windows.
#include <windows.h>

#include <cstdint>
#include <limits>
#include <new>

#include "platform/file.h"

namespace td0::platform {

namespace {

constexpr std::uint64_t kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());
// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kLargestTransfer = 1u << 30;

class Win32File final : public WritableFile {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override { CloseHandle(handle_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override {
    return Transfer(static_cast<char*>(buffer), count, [this](char* at, DWORD want, DWORD* n) {
      return ReadFile(handle_, at, want, n, nullptr);
    });
  }

  std::size_t Write(const void* buffer, std::size_t count) override {
    return Transfer(static_cast<const char*>(buffer), count, [this](const char* at, DWORD want, DWORD* n) {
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
    if (size == 0) {
      Truncate();
      return;
    }
    const std::uint64_t at = Position();
    if (Seek(size)) SetEndOfFile(handle_);
    Seek(at);
  }

  bool Truncate() override { return Seek(0) && SetEndOfFile(handle_); }

 private:
  bool Seek(std::uint64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position < kLargestOffset ? position : kLargestOffset);
    return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
  }

  // One call moves at most kLargestTransfer bytes; goes on until `count` are
  // moved or a call moves none, and returns how many were.
  template <typename Byte, typename Call>
  static std::size_t Transfer(Byte* bytes, std::size_t count, Call call) {
    std::size_t done = 0;
    while (done < count) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(count - done < kLargestTransfer ? count - done : kLargestTransfer);
      if (!call(bytes + done, want, &n) || n == 0) break;
      done += n;
    }
    return done;
  }

  HANDLE handle_;
};

}  // namespace

std::unique_ptr<WritableFile> OpenFileForWriting(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;

  // OPEN_ALWAYS opens an existing file in place, so it keeps its attributes;
  // FILE_ATTRIBUTE_NORMAL applies only to a file created here. Others may read
  // it meanwhile, but not write it.
  const HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  // A device or a pipe is not a file to write an image into.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    if (created) DeleteFileA(path);
    return nullptr;
  }
  std::unique_ptr<WritableFile> file(new (std::nothrow) Win32File(handle));
  if (file == nullptr) CloseHandle(handle);
  return file;
}

bool IsSameFile(const char* first, const char* second) {
  if (first == nullptr || second == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION info[2]{};
  const char* paths[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    // Opened for no access at all, just to ask who the file is.
    const HANDLE handle = CreateFileA(paths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileInformationByHandle(handle, &info[i]);
    CloseHandle(handle);
    if (!ok) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

}  // namespace td0::platform
