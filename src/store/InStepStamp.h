#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>

// Whether the tables this program keeps in step with the accounts (the account history,
// the tab counts) can be taken as they are when a table is opened, rather than checked
// against every account.
//
// The engine counts the commits of an image in its header. Each write transaction of this
// program records, inside itself, the count its commit leaves (the count at BEGIN plus
// one), with the version of the rules the kept tables follow. A program that keeps no
// such tables (an earlier version) commits without the record, so the two no longer
// agree, and neither do rules of another version.
namespace instepstamp {

constexpr const char* kStampTable = "PasswdInStep";

// The commit count in the header of schema's image as its last commit left it; nothing
// when the image is shorter than the engine's header or cannot be read.
std::optional<std::uint32_t> commitCount(sqlite3* db, const char* schema);

// Whether schema's record names its image's commit count and this version's rules.
bool holds(sqlite3* db, const char* schema);

// Makes the record's table in main when it is missing. Throws DatabaseError.
void ensure(sqlite3* db);

// Inside the open write transaction on main, which began at commit count countAtBegin:
// records the count its commit will leave. Throws DatabaseError.
void record(sqlite3* db, std::uint32_t countAtBegin);

}  // namespace instepstamp
