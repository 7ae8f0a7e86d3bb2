#pragma once

struct CommandContext;

// passwd (a new master password for the table) and generate (a password by the window's
// generator, printed).
namespace passwordcommands {

void changeMaster(const CommandContext& context);
void generate(const CommandContext& context);

}  // namespace passwordcommands
