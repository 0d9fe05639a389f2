// The DLL's own module handle, recorded when Windows loads the library; the
// preview finds its bitmap resource through it. Windows builds only.
#pragma once

#include <windows.h>

namespace td0::win32 {

void RecordModuleHandle(HMODULE module) noexcept;
HMODULE ModuleHandle() noexcept;

}  // namespace td0::win32
