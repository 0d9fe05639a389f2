// Loading the library records its module handle, through which the preview
// finds its bitmap; nothing else happens on load or unload.
#include <windows.h>

#include "win32/module_handle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) td0::win32::RecordModuleHandle(instance);
  return TRUE;
}
