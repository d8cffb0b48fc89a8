// The workbook both workbook targets save: built from the input through the
// in-process spreadsheet server, by the same dispatch calls the export makes,
// so every text passes the server's own repairs and checks (malformed UTF-8,
// sheet name rules, text lengths) before a writer sees it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>

#include "automation/workbook_model.h"

namespace fuzz {

// Renames the new workbook's three sheets, writes cell texts (short ones,
// and long ones made by repeating a piece up to the 32767-character limit
// and past it) and sets font names, all from the input. Refused calls are
// part of the game: the model keeps what the server accepted.
std::shared_ptr<automation::WorkbookModel> BuildWorkbook(FuzzedDataProvider& input);

// "$B$3" for the key of a cell in a sheet model, for failure messages.
std::string CellAddress(std::uint64_t key);

}  // namespace fuzz
