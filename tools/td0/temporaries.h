// The temporary files td0 has in flight, removed when SIGINT, SIGTERM or
// SIGHUP ends it, so that an interrupted batch leaves none behind. With an
// unnamed file (O_TMPFILE) a name exists only for the instant of its rename;
// without one, for the whole write.
#pragma once

#include <string>

namespace td0::cli {

// Installs the handlers: each removes the temporary files registered at the
// moment and then ends the program as the signal would have.
void RemoveTemporariesOnSignals();

// Registers `name` (exists true: it may be created from now on) or forgets
// it (false: it was renamed or removed), as platform::ReplacementOptions's
// `named` reports it. Safe from any thread. At most kTrackedTemporaries
// names at once are kept; a path longer than kLongestTrackedPath is not.
void TrackTemporary(const std::string& name, bool exists);

inline constexpr std::size_t kTrackedTemporaries = 64;
inline constexpr std::size_t kLongestTrackedPath = 4095;

}  // namespace td0::cli
