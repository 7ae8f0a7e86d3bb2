/*
 * Merges the accounts of a second schema on the same connection into main, going by the change
 * history each side keeps per account id. The work runs in fixed stages over one shared list of
 * entries: the differing history rows are paired up, their account fields are read, a winner is
 * picked for each id, clashing names are told apart, and the outcome is written. Everything before
 * the last stage only reads the database and settles results in memory. A live version that loses
 * a real conflict is not dropped but stored in a separate table and named in the report.
 */
#include "store/TableMerge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/AccountColumns.h"
#include "store/AccountHistory.h"
#include "store/DbError.h"
#include "store/SqlStatement.h"

namespace {

using Fields = std::array<std::string, 6>;

// One side's state of an account. A default Version, with present false, means that side has never
// heard of the id, which is not the same as a tombstone: that is present but not alive, and can
// win over an account.
struct Version {
    bool present = false;  // the id is known on this side
    bool alive = false;    // an account, not a tombstone
    std::int64_t changed = 0;
    // The change times of the versions this one replaced, newest first.
    std::vector<std::int64_t> seen;
    Fields fields;  // when alive; fields[0] is the name
};

// One account id on both sides, and what the merge makes of it. local and other stay as read while
// result is worked out, because the writing stage compares result with each of them to see what
// has to change.
struct Entry {
    std::string id;
    Version local, other;
    Version result;
};

using Statement = SqlStatement;

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// The order of these names is the order of Version::fields: the selects read column i into
// fields[i] and the inserts bind it from there, so all of them must use this list.
std::string columnList() {
    std::string list;
    for (const char* column : accountcolumns::kNames) {
        if (!list.empty()) list += ", ";
        list += quoted(column);
    }
    return list;
}

// One account's six fields by its name, in schema.
std::string accountByName(const std::string& schema) {
    // The schema goes into the text as it stands, so the caller passes it already quoted where it
    // needs quotes. The account name is bound as a parameter.
    return "SELECT " + columnList() + " FROM " + schema + ".Passwd WHERE " +
           quoted(accountcolumns::kNames[0]) + " = ?";
}

// Reads one side's history entry from a row: name (NULL for a tombstone), changed, seen.
Version versionOf(const Statement& s, int nameCol) {
    // Expects name, changed and seen in three neighbouring columns from nameCol on. Of the fields
    // only the name is known after this; fill reads the other five from the account table.
    Version v;
    v.present = true;
    v.alive = !s.isNull(nameCol);
    v.changed = s.integer(nameCol + 1);
    v.seen = accounthistory::seenTimes(sqlite3_column_blob(s.get(), nameCol + 2),
                                       sqlite3_column_bytes(s.get(), nameCol + 2));
    if (v.alive) v.fields[0] = s.text(nameCol);
    return v;
}

bool holds(const std::vector<std::int64_t>& times, std::int64_t t) {
    return std::find(times.begin(), times.end(), t) != times.end();
}

// Both lists and extra, newest first, no more than the history keeps.
std::vector<std::int64_t> joined(const Version& a, const Version& b,
                                 std::optional<std::int64_t> extra = std::nullopt) {
    // For example {300, 100} and {200, 100} with extra 250 give {300, 250, 200, 100}: sorted, the
    // double 100 dropped. Sorting newest first before the cut means the oldest times are the ones
    // lost when the list is too long.
    std::vector<std::int64_t> times = a.seen;
    times.insert(times.end(), b.seen.begin(), b.seen.end());
    if (extra) times.push_back(*extra);
    std::sort(times.begin(), times.end(), std::greater<>());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.size() > accounthistory::kSeenVersions) times.resize(accounthistory::kSeenVersions);
    return times;
}

// The winner of two versions changed at the same time: the account over the tombstone,
// then the greater text. The same whichever side asks.
bool firstWinsTie(const Version& a, const Version& b) {
    // Must not depend on which side is main, or two machines merging the same pair would each keep
    // a different version. Fields compare in order, the name first, and a later field matters only
    // when all before it are equal.
    if (a.alive != b.alive) return a.alive;
    return a.fields >= b.fields;
}

// Two tombstones are alike whatever their fields hold; two live accounts need all six fields
// equal.
bool sameContent(const Version& a, const Version& b) {
    return a.alive == b.alive && (!a.alive || a.fields == b.fields);
}

// Stricter than sameContent: a difference in the change time or the list of replaced versions
// alone is enough for a history row to be written again.
bool sameVersion(const Version& a, const Version& b) {
    return a.changed == b.changed && a.seen == b.seen && sameContent(a, b);
}

class Merger {
  public:
    Merger(sqlite3* db, const std::string& other) : db_(db), other_(quoted(other)) {}

    MergeReport run() {
        collect();
        readFields();
        for (Entry& e : entries_) decide(e);
        giveUniqueNames();
        apply();
        return report_;
    }

  private:
    // Both histories read once each in the order of their ids and walked side by side:
    // the entries that differ, and those only one side has.
    void collect() {
        const auto select = [](const std::string& schema) {
            return "SELECT id, name, changed, seen FROM " + schema + "." +
                   accounthistory::kHistoryTable + " ORDER BY id";
        };
        Statement local(db_, select("main"));
        Statement other(db_, select(other_));
        bool haveLocal = local.step(), haveOther = other.step();
        while (haveLocal || haveOther) {
            // Negative when the smaller id is only in main, positive when it is only in the other
            // schema, 0 when both have it. A side that has run out counts as behind, so the rest
            // of the other is taken row by row. sameEntry is asked only at 0, when both statements
            // stand on a row.
            const int order = !haveLocal ? 1 : !haveOther ? -1 : compareIds(local, other);
            if (order != 0 || !sameEntry(local, other)) {
                Entry e;
                if (order <= 0) {
                    e.id = local.text(0);
                    e.local = versionOf(local, 1);
                }
                if (order >= 0) {
                    e.id = other.text(0);
                    e.other = versionOf(other, 1);
                }
                entries_.push_back(std::move(e));
            }
            // Only the side whose id was used moves on. With ids A, C in main and B, C in the
            // other, the steps are A, then B, then both at C.
            if (order <= 0) haveLocal = local.step();
            if (order >= 0) haveOther = other.step();
        }
    }

    // Name, change time and replaced versions alike, read from the rows as they stand.
    static bool sameEntry(const Statement& a, const Statement& b) {
        if (sqlite3_column_int64(a.get(), 2) != sqlite3_column_int64(b.get(), 2)) return false;
        // Name and seen may be NULL, so the types are compared first: two NULLs are equal, a NULL
        // and a value are not.
        for (const int col : {1, 3}) {
            const int type = sqlite3_column_type(a.get(), col);
            if (type != sqlite3_column_type(b.get(), col)) return false;
            if (type == SQLITE_NULL) continue;
            const int n = sqlite3_column_bytes(a.get(), col);
            if (n != sqlite3_column_bytes(b.get(), col) ||
                std::memcmp(sqlite3_column_blob(a.get(), col), sqlite3_column_blob(b.get(), col),
                            static_cast<std::size_t>(n)) != 0)
                return false;
        }
        return true;
    }

    // The order of the engine's ORDER BY for two blobs: bytes, then length.
    static int compareIds(const Statement& a, const Statement& b) {
        // This has to agree with ORDER BY id, or the walk would take one id for two one-sided
        // ones. When one id is the start of the other, say 2 bytes against 3, memcmp gives 0 and
        // the length difference of -1 puts the shorter first.
        const int na = sqlite3_column_bytes(a.get(), 0), nb = sqlite3_column_bytes(b.get(), 0);
        const int c = std::memcmp(sqlite3_column_blob(a.get(), 0), sqlite3_column_blob(b.get(), 0),
                                  static_cast<std::size_t>(std::min(na, nb)));
        return c != 0 ? c : na - nb;
    }

    // Runs only for the entries collected, so accounts whose history is the same on both sides are
    // never looked up here.
    void readFields() {
        Statement local(db_, accountByName("main"));
        Statement other(db_, accountByName(other_));
        for (Entry& e : entries_) {
            fill(local, e.local);
            fill(other, e.other);
        }
    }

    static void fill(Statement& s, Version& v) {
        // An absent side or a tombstone has no row to read.
        if (!v.alive) return;
        const std::string name = v.fields[0];
        s.reset();
        s.bindText(1, name);
        // A history that names an account the table lacks counts as a tombstone.
        if (!s.step()) {
            v.alive = false;
            v.fields = {};
            return;
        }
        for (int i = 0; i < 6; ++i) v.fields[i] = s.text(i);
    }

    void decide(Entry& e) {
        if (!e.other.present || !e.local.present) {
            // An id known to one side only is taken as it is, tombstones included. There is
            // nothing to conflict with and nothing to set aside.
            e.result = e.other.present ? e.other : e.local;
            return;
        }
        const Version& local = e.local;
        const Version& other = e.other;
        // The same change on both sides; only the lists of replaced versions can differ, so either
        // version will do and the lists are joined.
        if (local.changed == other.changed && sameContent(local, other)) {
            e.result = local;
            e.result.seen = joined(local, other);
            return;
        }
        // One side holds a version the other replaced: no conflict.
        if (local.changed != other.changed) {
            // With local changed at 200 and seen {100}, and other changed at 100, local already
            // replaced what other holds, so local is taken and nothing is set aside.
            if (holds(local.seen, other.changed) || holds(other.seen, local.changed)) {
                e.result = holds(local.seen, other.changed) ? local : other;
                e.result.seen = joined(local, other);
                return;
            }
        }
        // A real conflict, both sides having changed the account independently: the later change
        // wins. With local at 300 and other at 200, both having seen {100}, local wins and its
        // list becomes {200, 100}.
        const bool localWins = local.changed != other.changed ? local.changed > other.changed
                                                              : firstWinsTie(local, other);
        const Version& loser = localWins ? other : local;
        e.result = localWins ? local : other;
        // Recording the loser's change time makes it a replaced version, so meeting that version
        // again in a later merge is no conflict.
        e.result.seen = joined(local, other, loser.changed);
        // A losing tombstone has no fields worth keeping.
        if (loser.alive) setAside(e.id, loser);
    }

    void setAside(const std::string& id, const Version& v) {
        // Held in memory until apply has written the accounts. The report gets every field but
        // fields[2], which is stored in the kept row only.
        kept_.push_back({id, v});
        report_.setAside.push_back(
            {v.fields[0], v.fields[1], v.fields[3], v.fields[4], v.fields[5], v.changed});
    }

    // Another account, not merged here, that holds name in main.
    std::optional<Entry> unmergedHolder(Statement& holder, const std::string& name) const {
        // An id in index_ is part of this merge and makes its own claim to a name, or gives it up,
        // so only ids outside it are returned. Those are accounts whose history is alike on both
        // sides, which collect left out.
        holder.reset();
        holder.bindText(1, name);
        if (!holder.step()) return std::nullopt;
        const std::string id = holder.text(0);
        if (index_.count(id)) return std::nullopt;
        Entry e;
        e.id = id;
        e.local = versionOf(holder, 1);
        return e;
    }

    void giveUniqueNames() {
        // Has to be complete before the first lookup of a holder, since unmergedHolder and
        // freeName use it to tell merged accounts from the rest.
        for (std::size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].id] = i;
        Statement holder(db_, std::string("SELECT id, name, changed, seen FROM main.") +
                                  accounthistory::kHistoryTable + " WHERE name = ?");
        std::map<std::string, std::vector<std::size_t>> claims;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].result.alive) claims[entries_[i].result.fields[0]].push_back(i);
        // Accounts of main that were not merged but hold a name a merged one wants.
        Statement local(db_, accountByName("main"));
        for (auto& [name, claimants] : claims) {
            if (auto e = unmergedHolder(holder, name)) {
                fill(local, e->local);
                e->result = e->local;
                // The holder joins the merge as an entry that so far changes nothing, so it can be
                // the one that is renamed if its change is the later one.
                index_[e->id] = entries_.size();
                claimants.push_back(entries_.size());
                entries_.push_back(std::move(*e));
            }
        }
        std::set<std::string> taken;
        // All claimed names are reserved before the first rename, so a made-up name cannot take
        // one that another account is about to get.
        for (const auto& [name, claimants] : claims) taken.insert(name);
        for (auto& [name, claimants] : claims) {
            if (claimants.size() < 2) continue;
            // The oldest change keeps the name, with the id deciding between equal times. If
            // accounts changed at 100, 200 and 300 all claim "Mail", the first stays "Mail" and
            // the others become "Mail (2)" and "Mail (3)" when those are free.
            std::sort(claimants.begin(), claimants.end(), [&](std::size_t a, std::size_t b) {
                const Entry& x = entries_[a];
                const Entry& y = entries_[b];
                if (x.result.changed != y.result.changed)
                    return x.result.changed < y.result.changed;
                return x.id < y.id;
            });
            for (std::size_t k = 1; k < claimants.size(); ++k) {
                Entry& e = entries_[claimants[k]];
                // The change time stays as it was. The rename is still written, because
                // sameVersion compares the fields too.
                e.result.fields[0] = freeName(holder, name, taken);
                report_.renamed.push_back(e.result.fields[0]);
            }
        }
    }

    // Counts up from 2 until a name is neither claimed nor held by an account outside the merge. A
    // holder inside the merge is no obstacle: its name would be in taken if it kept it, so it is
    // giving it up. The name returned is added to taken for the next call.
    std::string freeName(Statement& holder, const std::string& name, std::set<std::string>& taken) {
        for (int n = 2;; ++n) {
            std::string candidate = name + " (" + std::to_string(n) + ")";
            if (taken.count(candidate)) continue;
            holder.reset();
            holder.bindText(1, candidate);
            if (holder.step() && !index_.count(holder.text(0))) continue;
            taken.insert(candidate);
            return candidate;
        }
    }

    void apply() {
        // The merge writes the history rows itself, with the change times it decided on, so
        // tracking is off meanwhile. The destructor turns it on again on every way out, an
        // exception included, and swallows a failure because throwing there could end the program.
        // Declared before the statements, it is destroyed after them.
        struct Untracked {
            sqlite3* db;
            explicit Untracked(sqlite3* d) : db(d) { accounthistory::setTracking(db, false); }
            ~Untracked() {
                try {
                    accounthistory::setTracking(db, true);
                } catch (...) {
                }
            }
        } untracked(db_);
        const std::string history = accounthistory::kHistoryTable;
        const std::string key = quoted(accountcolumns::kNames[0]);
        Statement remove(db_, "DELETE FROM main.Passwd WHERE " + key + " = ?");
        Statement unname(db_, "UPDATE main." + history + " SET name = NULL WHERE id = ?");
        Statement insert(
            db_, "INSERT INTO main.Passwd (" + columnList() + ") VALUES (?, ?, ?, ?, ?, ?)");
        // An upsert, as main may already have a row for the id, possibly with its name just
        // cleared, or may never have seen it.
        Statement record(db_, "INSERT INTO main." + history +
                                  " (id, name, changed, seen) VALUES (?, ?, ?, ?) ON CONFLICT (id)"
                                  " DO UPDATE SET name = excluded.name, changed = excluded.changed,"
                                  " seen = excluded.seen");
        std::string set;
        for (std::size_t i = 1; i < accountcolumns::kNames.size(); ++i)
            set += std::string(i > 1 ? ", " : "") + quoted(accountcolumns::kNames[i]) + " = ?";
        // Parameters 1 to 5 are the fields after the name, and 6 is the name the row is found by.
        Statement update(db_, "UPDATE main.Passwd SET " + set + " WHERE " + key + " = ?");
        // Pointers into entries_, which must not grow from here on. Entries whose result is what
        // main already holds are left alone.
        std::vector<const Entry*> changing;
        for (const Entry& e : entries_)
            if (!(e.local.present && sameVersion(e.local, e.result))) changing.push_back(&e);
        // An account that keeps its name is changed where it is; the others let their names
        // go first, so that two accounts may trade them.
        const auto inPlace = [](const Entry* e) {
            return e->local.alive && e->result.alive && e->local.fields[0] == e->result.fields[0];
        };
        // The first pass only frees names. If one account goes from "A" to "B" and another from
        // "B" to "A", both rows are gone and both history names cleared before either is inserted
        // again.
        for (const Entry* e : changing) {
            if (inPlace(e)) continue;
            if (e->local.alive) {
                remove.reset();
                remove.bindText(1, e->local.fields[0]);
                remove.step();
            }
            // For an id main does not know yet, this matches no row and does nothing.
            unname.reset();
            unname.bindBlob(1, e->id);
            unname.step();
        }
        // Looks at the other side as changing looks at main: any result it does not hold in
        // exactly this form means the other copy is behind the merged table.
        for (const Entry& e : entries_)
            if (!(e.other.present && sameVersion(e.other, e.result))) report_.copyLacksSome = true;
        // The versions set aside are stored in main only, so the other copy lacks them as well.
        if (!kept_.empty()) report_.copyLacksSome = true;
        for (const Entry* e : changing) {
            if (inPlace(e)) {
                update.reset();
                for (int i = 1; i < 6; ++i) update.bindText(i, e->result.fields[i]);
                update.bindText(6, e->result.fields[0]);
                update.step();
            } else if (e->result.alive) {
                insert.reset();
                for (int i = 0; i < 6; ++i) insert.bindText(i + 1, e->result.fields[i]);
                insert.step();
            }
            record.reset();
            record.bindBlob(1, e->id);
            if (e->result.alive) record.bindText(2, e->result.fields[0]);
            sqlite3_bind_int64(record.get(), 3, e->result.changed);
            const std::string seen = accounthistory::seenBlob(e->result.seen);
            if (!seen.empty()) record.bindBlob(4, seen);
            record.step();
            count(*e);
        }
        keepSetAside();
    }

    // Judged by what main held before. An entry for which only the change time or the replaced
    // versions differ is written but not counted.
    void count(const Entry& e) {
        if (e.local.alive && !e.result.alive)
            ++report_.removed;
        else if (!e.local.alive && e.result.alive)
            ++report_.added;
        else if (e.local.alive && e.result.alive && e.local.fields != e.result.fields)
            ++report_.changed;
    }

    // Stores the losing versions, the id, change time and merge time in parameters 1 to 3 and the
    // six fields in 4 to 9. OR IGNORE leaves a row that is already there as it is, so merging the
    // same copy again does not fail on it.
    void keepSetAside() {
        const std::string keptTable = accounthistory::kKeptTable;
        Statement keep(db_, "INSERT OR IGNORE INTO main." + keptTable + " (id, changed, merged, " +
                                columnList() + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const std::int64_t now = accounthistory::nowMs();
        for (const auto& [id, v] : kept_) {
            keep.reset();
            keep.bindBlob(1, id);
            sqlite3_bind_int64(keep.get(), 2, v.changed);
            sqlite3_bind_int64(keep.get(), 3, now);
            for (int i = 0; i < 6; ++i) keep.bindText(i + 4, v.fields[i]);
            keep.step();
        }
        // Takes over what the other side had set aside in its own merges. SELECT * needs both
        // tables to have the same columns in the same order.
        Statement theirs(db_, "INSERT OR IGNORE INTO main." + keptTable + " SELECT * FROM " +
                                  other_ + "." + keptTable);
        theirs.step();
    }

    sqlite3* db_;
    // Already quoted by the constructor, ready to be put into SQL text; quoting it again would
    // break it.
    std::string other_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::pair<std::string, Version>> kept_;
    MergeReport report_;
};

}  // namespace

// otherSchema must already be attached to db. None of the statements prepared here begins or ends
// a transaction, so whether a merge that throws halfway is undone depends on the caller's.
MergeReport TableMerge::run(sqlite3* db, const char* otherSchema) {
    return Merger(db, otherSchema).run();
}
