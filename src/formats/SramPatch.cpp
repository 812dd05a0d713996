// The GBA SRAM patcher (not built yet: patches nothing).
#include "formats/SramPatch.h"

namespace snipwell {

void SRAMPatch(Stream &, const LogSink &) {}

} // namespace snipwell
