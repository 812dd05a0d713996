// The command line's DAT file and the verify command.
#pragma once

#include "cli/CliOptions.h"
#include "verify/DatCatalog.h"

#include <memory>

namespace snipwell::cli {

// Reads the DAT file cli.Dat names into dat (left null when none is given). False, with the
// reason told on stderr, when it cannot be read: the command then does nothing.
bool LoadDatOption(const CliOptions &cli, std::unique_ptr<DatCatalog> &dat);

// `verify`: one line per ROM image on stdout; the exit status.
int RunVerify(const CliOptions &cli, const DatCatalog &dat);

} // namespace snipwell::cli
