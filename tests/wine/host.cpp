// A Windows host in miniature: loads the DLL from the path it is given, finds
// the five entry points by name and by ordinal, checks the calling convention
// at the machine level and drives a host's sequence on a SpectrumState of
// exactly 163917 bytes. Prints one line per failed check; exit code 0 means
// every check held.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "td0_plugin.h"

namespace {

static_assert(sizeof(void*) == 4, "the host test is for the 32-bit DLL");
static_assert(TD0_ATTACHED_DATA_OFFSET == 163909 && TD0_ATTACHED_DATA_SIZE_OFFSET == 163913);
static_assert(TD0_SPECTRUM_STATE_MIN_SIZE == 163917);

constexpr std::size_t kStateSize = 163917;

int g_failures = 0;

void Check(bool ok, const char* what, unsigned long detail = 0) {
  if (ok) return;
  ++g_failures;
  std::printf("FAILED: %s (%lu)\n", what, detail);
}

// What a call through CallMeasured saw: EAX on return, how many bytes of
// arguments the callee took off the stack, and whether EBX, ESI, EDI and EBP
// came back as they went in.
struct CallRecord {
  std::uint32_t eax;
  std::uint32_t popped;
  std::uint32_t kept_registers;
};

}  // namespace

// Pushes `count` 32-bit slots from `args`, last first, calls `function` and
// records what the stack looks like afterwards. Written in assembly so that no
// compiler bookkeeping hides a caller-side stack adjustment.
extern "C" void CallMeasured(const void* function, const std::uint32_t* args, std::uint32_t count,
                             CallRecord* record);

asm(R"(
  .text
  .globl _CallMeasured
  .def _CallMeasured; .scl 2; .type 32; .endef
_CallMeasured:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
1:
  testl %ecx, %ecx
  jz 2f
  pushl -4(%esi,%ecx,4)
  decl %ecx
  jmp 1b
2:
  movl $0x5EB1A5ED, %ebx
  movl %esp, %edi
  call *8(%ebp)
  movl 20(%ebp), %ecx
  movl %eax, 0(%ecx)
  movl %esp, %edx
  subl %edi, %edx
  movl %edx, 4(%ecx)
  xorl %edx, %edx
  cmpl $0x5EB1A5ED, %ebx
  jne 3f
  cmpl 12(%ebp), %esi
  jne 3f
  incl %edx
3:
  movl %edx, 8(%ecx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace {

template <typename... Args>
CallRecord Measure(const void* function, Args... args) {
  const std::uint32_t slots[] = {static_cast<std::uint32_t>(args)..., 0};
  CallRecord record{};
  CallMeasured(function, slots, sizeof...(Args), &record);
  return record;
}

std::uint32_t Slot(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The five entry points, typed as the public header declares them.
struct Plugin {
  decltype(&RegisterLoadSpectrum) register_load = nullptr;
  decltype(&LoadSpectrum) load = nullptr;
  decltype(&SaveSpectrum) save = nullptr;
  decltype(&ReleaseData) release = nullptr;
  decltype(&GetErrorText) error_text = nullptr;
};

template <typename F>
void Resolve(HMODULE module, const char* name, WORD ordinal, F& out) {
  const FARPROC by_name = GetProcAddress(module, name);
  const FARPROC by_ordinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  Check(by_name != nullptr, name);
  Check(by_ordinal != nullptr, "resolved by ordinal", ordinal);
  Check(by_name == by_ordinal, "name and ordinal give the same address", ordinal);
  out = reinterpret_cast<F>(reinterpret_cast<void*>(by_name));
}

// A record sized exactly as a host has it, ending flush against a page that
// may not be touched, so that any write past AttachedDataSize faults.
struct GuardedState {
  std::uint8_t* region = nullptr;
  std::uint8_t* bytes = nullptr;
  std::size_t span = 0;

  GuardedState() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
    span = (kStateSize + page - 1) / page * page;
    region = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, span + page, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(region, span, MEM_COMMIT, PAGE_READWRITE);
    bytes = region + span - kStateSize;
    std::memset(bytes, 0xCD, kStateSize);
  }
  ~GuardedState() { VirtualFree(region, 0, MEM_RELEASE); }

  std::uint32_t Field(std::size_t offset) const {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  }
  const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(Field(163909)); }
  std::uint32_t Size() const { return Field(163913); }
  bool OnlyFieldsChanged() const {
    for (std::size_t i = 0; i < kStateSize; ++i) {
      if (i >= 163909 && i < 163917) continue;
      if (bytes[i] != 0xCD) return false;
    }
    return true;
  }
};

// One track, one 256-byte sector stored as is, then the end marker.
std::vector<std::uint8_t> PlainImage() {
  std::vector<std::uint8_t> image = {
      'T', 'D', 0, 0, 21, 0, 2, 0, 0, 1, 0, 0,  // image header, version 21, one side
      1, 0, 0, 0,                              // track: one sector, cylinder 0, side 0
      0, 0, 1, 1, 0, 0,                        // sector C0 H0 R1, size code 1
      0x01, 0x01, 0,                           // data block: 257 bytes, stored as is
  };
  for (int i = 0; i < 256; ++i) image.push_back(static_cast<std::uint8_t>(i));
  image.push_back(0xFF);  // end of image
  return image;
}

std::string ErrorText(const Plugin& plugin) {
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  plugin.error_text(buffer);
  const std::size_t length = std::strlen(buffer);
  Check(length < TD0_ERROR_TEXT_SIZE, "error text fits its room", static_cast<unsigned long>(length));
  Check(buffer[length + 1] == 'x', "GetErrorText writes the text and its zero only");
  return buffer;
}

// Every entry point removes exactly its own arguments and keeps the
// callee-saved registers; Boolean results are 0 or 1 in AL.
void CheckCallingConvention(const Plugin& plugin, const std::vector<std::uint8_t>& image) {
  char mask[8], second[8], description[64];
  unsigned char kind = 0;
  CallRecord r = Measure(reinterpret_cast<const void*>(plugin.register_load), Slot(mask), Slot(second),
                         Slot(description), Slot(&kind));
  Check(r.popped == 16 && r.kept_registers, "RegisterLoadSpectrum removes 16 bytes", r.popped);
  Check(std::strcmp(mask, "*.TD0") == 0 && std::strcmp(second, "*.TD0") == 0, "masks");
  Check(std::strcmp(description, "Teledisk image;Teledisk image;Teledisk image") == 0, "description");
  Check(kind == 2, "kind byte", kind);

  // The upper bytes of PreviewOnly are noise; a zero low byte loads the image.
  GuardedState state;
  r = Measure(reinterpret_cast<const void*>(plugin.load), Slot(image.data()), image.size(), 0xDEADBEEFu,
              Slot(state.bytes), 0xFFFFFF00u);
  Check(r.popped == 20 && r.kept_registers, "LoadSpectrum removes 20 bytes", r.popped);
  Check((r.eax & 0xFF) == 1, "LoadSpectrum answers 1 in AL", r.eax & 0xFF);
  Check(state.Data() != nullptr && std::memcmp(state.Data(), "DISK", 4) == 0, "PreviewOnly 0xFFFFFF00 loads the image");

  GuardedState empty;
  std::memset(empty.bytes + 163909, 0, 8);  // nothing attached
  r = Measure(reinterpret_cast<const void*>(plugin.save), Slot("Z:\\nonexistent\\never.td0"), Slot(empty.bytes));
  Check(r.popped == 8 && r.kept_registers, "SaveSpectrum removes 8 bytes", r.popped);
  Check((r.eax & 0xFF) == 0, "SaveSpectrum with nothing attached answers 0 in AL", r.eax & 0xFF);

  char buffer[64];
  r = Measure(reinterpret_cast<const void*>(plugin.error_text), Slot(buffer));
  Check(r.popped == 4 && r.kept_registers, "GetErrorText removes 4 bytes", r.popped);

  r = Measure(reinterpret_cast<const void*>(plugin.release), Slot(state.Data()));
  Check(r.popped == 4 && r.kept_registers, "ReleaseData removes 4 bytes", r.popped);
  r = Measure(reinterpret_cast<const void*>(plugin.release), 0u);
  Check(r.popped == 4 && r.kept_registers, "ReleaseData(null) removes 4 bytes", r.popped);
}

// Register, load, read the two fields, fail a load, fetch its message, release.
void DriveHostSequence(const Plugin& plugin, const std::vector<std::uint8_t>& image) {
  char mask[TD0_MASK_TEXT_SIZE], second[TD0_MASK_TEXT_SIZE], description[TD0_DESCRIPTION_TEXT_SIZE];
  unsigned char kind = 0;
  plugin.register_load(mask, second, description, &kind);
  Check(std::strcmp(description, "Teledisk image;Teledisk image;Teledisk image") == 0 && kind == 2,
        "registration in buffers of the stated room");

  GuardedState state;
  Check(plugin.load(image.data(), static_cast<std::uint32_t>(image.size()), 0, state.bytes, 0) == 1,
        "a plain image loads");
  const std::uint8_t* blob = state.Data();
  const std::uint32_t size = state.Size();
  Check(state.OnlyFieldsChanged(), "only the two fields of SpectrumState change");
  // Tag, size, prefix, one record head with 256 data bytes, terminator.
  Check(size == 12 + 10 + 256 + 1, "AttachedDataSize", size);
  if (blob != nullptr && size == 279) {
    Check(std::memcmp(blob, "DISK", 4) == 0, "blob starts with DISK");
    Check((blob[4] | blob[5] << 8 | blob[6] << 16 | blob[7] << 24) == 267, "ChunkSize");
    Check(blob[12 + 4] == 1 && blob[12 + 8] == 0 && blob[12 + 9] == 1, "record head R1, 256 bytes");
    Check(blob[12 + 10 + 255] == 255 && blob[278] == 0xFF, "sector data and terminator");
  }
  Check(ErrorText(plugin).empty(), "no message after a successful load");

  std::vector<std::uint8_t> broken = image;
  broken[0] = 'X';
  Check(plugin.load(broken.data(), static_cast<std::uint32_t>(broken.size()), 0, state.bytes, 0) == 0,
        "an image without signature fails");
  Check(state.Data() == blob && state.Size() == size, "a failed load leaves both fields");
  Check(ErrorText(plugin) == "Teledisk signature not found.", "the failed load's message");
  Check(ErrorText(plugin) == "Teledisk signature not found.", "the message stays for a second fetch");

  // A preview never reads the image and never changes the pending message.
  GuardedState preview;
  if (plugin.load(nullptr, 0, 0, preview.bytes, 1) != 0) {
    Check(preview.Data() != nullptr && std::memcmp(preview.Data(), "PRVW", 4) == 0, "a preview attaches PRVW");
    plugin.release(const_cast<std::uint8_t*>(preview.Data()));
  }
  Check(ErrorText(plugin) == "Teledisk signature not found.", "a preview keeps the message");

  plugin.release(const_cast<std::uint8_t*>(blob));
  plugin.release(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: %s PATH-OF-teledisk.dll\n", argv[0]);
    return 2;
  }
  // A host hands LoadLibraryA a Windows path.
  std::string path = argv[1];
  for (char& c : path) c = c == '/' ? '\\' : c;
  const HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    std::printf("FAILED: LoadLibraryA(%s): error %lu\n", path.c_str(), GetLastError());
    return 1;
  }

  Plugin plugin;
  Resolve(module, "GetErrorText", 1, plugin.error_text);
  Resolve(module, "ReleaseData", 2, plugin.release);
  Resolve(module, "SaveSpectrum", 3, plugin.save);
  Resolve(module, "LoadSpectrum", 4, plugin.load);
  Resolve(module, "RegisterLoadSpectrum", 5, plugin.register_load);
  if (g_failures != 0) return 1;

  // A fresh library has no pending message.
  Check(ErrorText(plugin).empty(), "no message before any load");
  const std::vector<std::uint8_t> image = PlainImage();
  CheckCallingConvention(plugin, image);
  DriveHostSequence(plugin, image);

  Check(FreeLibrary(module) != 0, "FreeLibrary");
  std::printf("%s\n", g_failures == 0 ? "host checks passed" : "host checks FAILED");
  return g_failures == 0 ? 0 : 1;
}
