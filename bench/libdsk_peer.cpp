#include "bench/libdsk_peer.h"

// libdsk.h uses size_t without including its header.
#include <cstddef>
#include <libdsk.h>

namespace td0::bench {

long LibdskReadEverySector(const std::string& path, std::vector<unsigned char>& buffer) {
  DSK_PDRIVER drive = nullptr;
  if (dsk_open(&drive, path.c_str(), "tele", nullptr) != DSK_ERR_OK) return -1;
  long sectors = 0;
  DSK_GEOMETRY geometry;
  if (dsk_getgeom(drive, &geometry) == DSK_ERR_OK) {
    // The geometry is guessed from the boot sector and may miss tracks: go on
    // over both heads and past its last cylinder until a cylinder has none.
    const dsk_pcyl_t guessed = geometry.dg_cylinders;
    geometry.dg_heads = 2;
    geometry.dg_cylinders = 255;
    for (dsk_pcyl_t cylinder = 0; cylinder < geometry.dg_cylinders; ++cylinder) {
      bool any = false;
      for (dsk_phead_t head = 0; head < geometry.dg_heads; ++head) {
        dsk_psect_t count = 0;
        DSK_FORMAT* ids = nullptr;
        if (dsk_ptrackids(drive, &geometry, cylinder, head, &count, &ids) != DSK_ERR_OK) continue;
        any = true;
        for (dsk_psect_t i = 0; i < count; ++i) {
          if (buffer.size() < ids[i].fmt_secsize) buffer.resize(ids[i].fmt_secsize);
          int deleted = 0;
          if (dsk_xread(drive, &geometry, buffer.data(), cylinder, head, ids[i].fmt_cylinder,
                        ids[i].fmt_head, ids[i].fmt_sector, ids[i].fmt_secsize, &deleted) == DSK_ERR_OK) {
            ++sectors;
          }
        }
        dsk_free(ids);
      }
      if (!any && cylinder >= guessed) break;
    }
  }
  dsk_close(&drive);
  return sectors;
}

}  // namespace td0::bench
