#pragma once

struct CommandContext;

// export and import: the window's exchange file, its encodings, its reports of what
// cannot be kept and its all-or-nothing import (src/exchange).
namespace exchangecommands {

void exportFile(const CommandContext& context);
void importFile(const CommandContext& context);

}  // namespace exchangecommands
