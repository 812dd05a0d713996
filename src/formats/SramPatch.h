// The GBA SRAM patcher: rewrites known EEPROM and flash save routines so a game saves to SRAM.
#pragma once

#include "io/Stream.h"

#include <functional>
#include <string>

namespace snipwell {

using LogSink = std::function<void(const std::string &)>;

// Patches the complete image held by output (readable, writable, seekable) in place and
// reports the outcome through addLog.
void SRAMPatch(Stream &output, const LogSink &addLog);

} // namespace snipwell
