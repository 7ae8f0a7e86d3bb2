#pragma once

struct CommandContext;

// list, show, add, edit and remove: one account at a time (or the names of a tab),
// through the data module's queries, each write saved as the window saves it.
namespace accountcommands {

void list(const CommandContext& context);
void show(const CommandContext& context);
void add(const CommandContext& context);
void edit(const CommandContext& context);
void remove(const CommandContext& context);

}  // namespace accountcommands
