/*
 * Keeps one module handle for later resource lookups.
 */
#include "win32/module_handle.h"

namespace td0::win32 {

namespace {
// While this is null, FindBitmapResource returns an empty span.
HMODULE g_module = nullptr;
}  // namespace

void RecordModuleHandle(HMODULE module) noexcept { g_module = module; }

HMODULE ModuleHandle() noexcept { return g_module; }

}  // namespace td0::win32
