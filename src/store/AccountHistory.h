#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What a merge of two copies of one table needs to know of each account: a stable id and
// the time of its last change, and of each deleted account its id and when it went (a
// tombstone). They live in a table of their own in the same image, PasswdHistory, so that
// the account table keeps its six columns; the versions a merge set aside stay in
// PasswdKept.
//
// Each entry also lists the change times of the versions it replaced (up to kSeenVersions,
// newest first): a copy holding one of those holds an earlier state of the same account,
// not a change of its own, so the two are no conflict. The list travels with the file, so
// that it answers for every machine.
//
// The connection keeps all this in step by temporary triggers on the account table, made
// on every connection and never saved: a copy of the file opened elsewhere (an earlier
// version, the sqlite3 shell) needs none of this program's functions to write.
namespace accounthistory {

constexpr const char* kHistoryTable = "PasswdHistory";
constexpr const char* kKeptTable = "PasswdKept";
constexpr std::size_t kSeenVersions = 8;
// Tombstones older than this are dropped: a copy last merged longer ago brings its
// deleted accounts back.
constexpr std::int64_t kTombstoneDays = 180;

using Clock = std::function<std::int64_t()>;

// Milliseconds since the epoch, UTC: the system's clock or the one a test set.
std::int64_t nowMs();
// A test's clock for every connection; an empty one puts the system's back.
void setClock(Clock clock);

// The id an account already in a table without ids gets: the same on every machine that
// opens a copy of that table, so that two copies given ids apart still merge account by
// account.
std::string idForExisting(std::string_view name);

// The functions and temporary triggers, for every connection on a table; the tables of
// schema ("main" or an attached copy) made, and brought in step with its accounts when
// they are not (unless known to be, inStep: instepstamp): an account without an id gets
// idForExisting and change time 0, an id whose account is gone becomes a tombstone, and tombstones
// past kTombstoneDays go. Throws DatabaseError.
void registerFunctions(sqlite3* db);
void ensure(sqlite3* db, const char* schema, bool inStep);
void createTriggers(sqlite3* db);

// While false, writes to the account table leave the history as it is: a merge writes
// it itself.
void setTracking(sqlite3* db, bool on);

// The change times a history entry's seen column lists, newest first, and back.
std::vector<std::int64_t> seenTimes(const void* blob, int bytes);
std::string seenBlob(const std::vector<std::int64_t>& times);

}  // namespace accounthistory
