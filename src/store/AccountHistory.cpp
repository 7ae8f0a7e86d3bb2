/*
 * Records, through SQL functions and temporary triggers, when each account last changed and which
 * ids belong to deleted ones. registerFunctions comes first on a connection, since the statements
 * in ensure and the trigger bodies call the vantry_ functions it adds. ensure then repairs entries
 * that no longer match the accounts, and from there the triggers write an entry with each tracked
 * insert, update or delete. Change times come from nowMs, whose replaceable clock is shared by the
 * whole process under a mutex, while the tracking switch belongs to one connection.
 */
#include "store/AccountHistory.h"

#include <sodium.h>

#include <chrono>
#include <mutex>

#include "store/AccountColumns.h"
#include "store/DbError.h"

namespace accounthistory {

namespace {

// Random ids and ids derived from a name have the same length, so both fit the one id column.
constexpr std::size_t kIdBytes = 16;
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

std::mutex clockLock;
// Callers hold clockLock for as long as they use the returned reference.
Clock& testClock() {
    static Clock clock;
    return clock;
}

// The engine's text is copied before sqlite3_free releases it. The thrown message carries the
// whole statement, so values should not be spelled out in sql.
void run(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string engine = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw DatabaseError(
            dbtext::engineMessage("", sqlite3_extended_errcode(db), engine + " (" + sql + ")"));
    }
}

// Per connection: whether writes are tracked.
struct State {
    bool tracking = true;
};

void nowFunction(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_int64(context, nowMs());
}

void newIdFunction(sqlite3_context* context, int, sqlite3_value**) {
    unsigned char id[kIdBytes];
    randombytes_buf(id, sizeof id);
    sqlite3_result_blob(context, id, sizeof id, SQLITE_TRANSIENT);
}

// The text is fetched before its byte count, so the count is that of the UTF-8 form. A NULL name
// is hashed as an empty one.
void existingIdFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string id =
        idForExisting(std::string_view(text ? text : "", sqlite3_value_bytes(argv[0])));
    sqlite3_result_blob(context, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
}

// vantry_seen_push(seen, changed): seen with changed put first.
void seenPushFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    std::vector<std::int64_t> times =
        seenTimes(sqlite3_value_blob(argv[0]), sqlite3_value_bytes(argv[0]));
    times.insert(times.begin(), sqlite3_value_int64(argv[1]));
    // The list is newest first, so the cut drops the oldest: pushing onto eight times makes nine,
    // and the last one goes.
    if (times.size() > kSeenVersions) times.resize(kSeenVersions);
    const std::string blob = seenBlob(times);
    sqlite3_result_blob(context, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
}

// vantry_names_digest(name), an aggregate: the XOR of the names' short hashes, the same in
// any order, so that two lists of names are compared by one pass over each.
void digestStep(sqlite3_context* context, int, sqlite3_value** argv) {
    // SQLite hands out the same 8 bytes, zeroed at first, for every row of one aggregate, so the
    // XOR starts from 0.
    auto* digest = static_cast<std::uint64_t*>(sqlite3_aggregate_context(context, 8));
    if (!digest || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    static const unsigned char key[crypto_shorthash_KEYBYTES] = {};
    unsigned char hash[crypto_shorthash_BYTES];
    crypto_shorthash(hash, static_cast<const unsigned char*>(sqlite3_value_blob(argv[0])),
                     static_cast<unsigned long long>(sqlite3_value_bytes(argv[0])), key);
    std::uint64_t value = 0;
    for (const unsigned char b : hash) value = (value << 8) | b;
    *digest ^= value;
}

void digestFinal(sqlite3_context* context) {
    // Size 0 allocates nothing: when no row was stepped the pointer is null, and an empty table
    // digests to 0.
    const auto* digest = static_cast<std::uint64_t*>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_int64(context, digest ? static_cast<std::int64_t>(*digest) : 0);
}

// Whether the history of schema s names exactly the accounts of its table.
bool namesMatch(sqlite3* db, const std::string& s) {
    const auto countAndDigest = [db](const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        // A count of -1 marks a query that failed. Two failures would compare equal, which is why
        // the result below also asks for a count of at least 0.
        std::pair<std::int64_t, std::int64_t> result{-1, 0};
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = {sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)};
        sqlite3_finalize(stmt);
        return result;
    };
    const auto accounts = countAndDigest(
        "SELECT count(*), vantry_names_digest(\"ソフトウェア名\") FROM " + s + "Passwd");
    // Tombstones have a NULL name and are left out. The count is compared too, because equal names
    // cancel out in an XOR.
    const auto named = countAndDigest("SELECT count(*), vantry_names_digest(name) FROM " + s +
                                      kHistoryTable + " WHERE name IS NOT NULL");
    return accounts.first >= 0 && accounts == named;
}

// Registered for any number of arguments: with one it sets the switch, otherwise it only reads it,
// as the triggers do. Either way it returns the current state.
void trackingFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* state = static_cast<State*>(sqlite3_user_data(context));
    if (argc == 1) state->tracking = sqlite3_value_int(argv[0]) != 0;
    sqlite3_result_int(context, state->tracking ? 1 : 0);
}

// Some value of the row differs: an update that writes what was there changes nothing.
std::string rowDiffers() {
    std::string condition;
    for (const char* column : accountcolumns::kNames) {
        if (!condition.empty()) condition += " OR ";
        // IS NOT treats NULL as a value: NULL to NULL is no change and NULL to text is one, where
        // <> would give NULL and the trigger would miss it.
        condition += std::string("OLD.\"") + column + "\" IS NOT NEW.\"" + column + "\"";
    }
    return condition;
}

}  // namespace

std::int64_t nowMs() {
    {
        std::lock_guard<std::mutex> hold(clockLock);
        // The test clock runs while clockLock is held, so it must not call nowMs or setClock
        // itself.
        if (testClock()) return testClock()();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void setClock(Clock clock) {
    std::lock_guard<std::mutex> hold(clockLock);
    testClock() = std::move(clock);
}

std::string idForExisting(std::string_view name) {
    // The key is part of every derived id, including the zero bytes that fill up the array.
    // Changing it, its size or kIdBytes would give the same name another id than the files already
    // hold.
    static const unsigned char key[crypto_generichash_KEYBYTES] = "Vantry account id";
    unsigned char id[kIdBytes];
    crypto_generichash(id, sizeof id, reinterpret_cast<const unsigned char*>(name.data()),
                       name.size(), key, sizeof key);
    return std::string(reinterpret_cast<const char*>(id), sizeof id);
}

std::vector<std::int64_t> seenTimes(const void* blob, int bytes) {
    std::vector<std::int64_t> times;
    const auto* p = static_cast<const unsigned char*>(blob);
    // Reads whole groups of 8 bytes, high byte first; a shorter rest is ignored, so 20 bytes give
    // two times. A null blob, as from a NULL seen column, gives an empty list.
    for (int at = 0; p && at + 8 <= bytes; at += 8) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | p[at + i];
        times.push_back(static_cast<std::int64_t>(v));
    }
    return times;
}

// Writes the high byte first whatever the machine's byte order, so that seenTimes reads the list
// back the same everywhere.
std::string seenBlob(const std::vector<std::int64_t>& times) {
    std::string blob;
    for (const std::int64_t t : times)
        for (int i = 7; i >= 0; --i)
            blob += static_cast<char>((static_cast<std::uint64_t>(t) >> (8 * i)) & 0xFF);
    return blob;
}

void registerFunctions(sqlite3* db) {
    // Without SQLITE_DETERMINISTIC the engine may not reuse one result for several rows, which
    // would hand the same new id to more than one account.
    const int volatileFlags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    sqlite3_create_function(db, "vantry_now", 0, volatileFlags, nullptr, nowFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db, "vantry_new_id", 0, volatileFlags, nullptr, newIdFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db, "vantry_existing_id", 1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                            existingIdFunction, nullptr, nullptr);
    sqlite3_create_function(db, "vantry_seen_push", 2,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                            seenPushFunction, nullptr, nullptr);
    sqlite3_create_function(db, "vantry_names_digest", 1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                            nullptr, digestStep, digestFinal);
    // SQLite owns the state and deletes it through the callback when the connection closes, or at
    // once if registering fails.
    auto* state = new State;
    sqlite3_create_function_v2(db, "vantry_tracking", -1, volatileFlags, state, trackingFunction,
                               nullptr, nullptr, [](void* p) { delete static_cast<State*>(p); });
}

namespace {

// Only entries without a name age out: 180 days are 15,552,000,000 ms, which needs the 64-bit
// product.
void dropOldTombstones(sqlite3* db, const std::string& history) {
    run(db, "DELETE FROM " + history + " WHERE name IS NULL AND changed < vantry_now() - " +
                std::to_string(kTombstoneDays * kDayMs));
}

}  // namespace

void ensure(sqlite3* db, const char* schema, bool inStep) {
    const std::string s = std::string("\"") + schema + "\".";
    // UNIQUE lets any number of NULL names stand side by side, so tombstones do not collide.
    run(db,
        "CREATE TABLE IF NOT EXISTS " + s + kHistoryTable +
            " (id BLOB NOT NULL PRIMARY KEY, name TEXT UNIQUE, changed INTEGER NOT NULL, seen BLOB)"
            " WITHOUT ROWID");
    run(db, "CREATE TABLE IF NOT EXISTS " + s + kKeptTable +
                " (id BLOB NOT NULL, changed INTEGER NOT NULL, merged INTEGER NOT NULL,"
                " \"ソフトウェア名\" TEXT, \"ユーザーID\" TEXT, \"パスワード\" TEXT,"
                " \"作者ホームページ\" TEXT, \"作者メールアドレス\" TEXT, \"備考\" TEXT,"
                " PRIMARY KEY (id, changed)) WITHOUT ROWID");
    const std::string history = s + kHistoryTable;
    const std::string accounts = s + "Passwd";
    // Tombstones age with time alone, so they are dropped even when the names agree.
    if (inStep || namesMatch(db, s)) {
        dropOldTombstones(db, history);
        return;
    }
    // Written by a program that keeps no history: ids for accounts that have none,
    // tombstones for ids whose account is gone.
    run(db, "INSERT INTO " + history +
                " (id, name, changed) SELECT vantry_existing_id(a.\"ソフトウェア名\"),"
                " a.\"ソフトウェア名\", 0 FROM " +
                accounts + " AS a WHERE NOT EXISTS (SELECT 1 FROM " + history +
                " AS h WHERE h.name = a.\"ソフトウェア名\")"
                " ON CONFLICT (id) DO UPDATE SET name = excluded.name, changed = vantry_now()");
    // A rename made without history shows up as two accounts: the new name got its own id above,
    // and the old name's entry becomes a tombstone here.
    run(db, "UPDATE " + history +
                " SET name = NULL, changed = vantry_now() WHERE name IS NOT NULL" +
                " AND NOT EXISTS (SELECT 1 FROM " + accounts +
                " AS a WHERE a.\"ソフトウェア名\" = " + history + ".name)");
    dropOldTombstones(db, history);
}

void createTriggers(sqlite3* db) {
    const std::string history = kHistoryTable;
    // The right-hand sides read the row as it was, so seen receives the old change time: changed
    // 500 with seen 300, updated at 900, becomes changed 900 with seen 500, 300.
    const std::string replaced =
        " SET changed = vantry_now(), seen = vantry_seen_push(seen, changed)";
    // An account added again after a deletion gets a fresh random id, and its tombstone stays. The
    // history table carries no schema prefix because SQLite refuses one on tables written inside a
    // trigger.
    run(db,
        "CREATE TEMP TRIGGER IF NOT EXISTS vantry_history_insert AFTER INSERT ON main.Passwd"
        " WHEN vantry_tracking() BEGIN INSERT OR REPLACE INTO " +
            history +
            " (id, name, changed, seen) VALUES (vantry_new_id(), NEW.\"ソフトウェア名\","
            " vantry_now(), NULL); END");
    // The entry is found by the old name and keeps its id, so a rename remains the same account.
    run(db,
        "CREATE TEMP TRIGGER IF NOT EXISTS vantry_history_update AFTER UPDATE ON main.Passwd"
        " WHEN vantry_tracking() AND (" +
            rowDiffers() + ") BEGIN UPDATE " + history + replaced +
            ", name = NEW.\"ソフトウェア名\" WHERE name = OLD.\"ソフトウェア名\"; END");
    run(db,
        "CREATE TEMP TRIGGER IF NOT EXISTS vantry_history_delete AFTER DELETE ON main.Passwd"
        " WHEN vantry_tracking() BEGIN UPDATE " +
            history + replaced + ", name = NULL WHERE name = OLD.\"ソフトウェア名\"; END");
}

// The switch stays as set until the next call, so whoever turns it off must turn it on again, also
// when the work between throws.
void setTracking(sqlite3* db, bool on) {
    run(db, on ? "SELECT vantry_tracking(1)" : "SELECT vantry_tracking(0)");
}

}  // namespace accounthistory
