// The DLL's side of FindBitmapResource: the bitmap lies in the DLL's own
// resource section, found through the module handle recorded at load. Only
// its bytes are wanted (DecodeDib reads them), so no GDI is involved.
#include <windows.h>

#include "platform/bitmap_resource.h"
#include "win32/module_handle.h"

namespace td0::platform {

std::span<const std::uint8_t> FindBitmapResource(const char* name) noexcept {
  const HMODULE module = win32::ModuleHandle();
  // Without the DLL's own handle the lookup would search the host's program.
  if (module == nullptr || name == nullptr) return {};
  const HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  if (found == nullptr) return {};
  const HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return {};
  const void* bytes = LockResource(loaded);
  const DWORD size = SizeofResource(module, found);
  if (bytes == nullptr) return {};
  // A bitmap resource is its DIB without the file header; it lives as long as the DLL.
  return {static_cast<const std::uint8_t*>(bytes), size};
}

}  // namespace td0::platform
