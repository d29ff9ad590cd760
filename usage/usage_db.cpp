/*
 * Keeps the usage record in an SQLite database. Open finds or creates the file, checks it, moves a
 * damaged one aside, then migrates the schema. Writers and readers use statements that are
 * prepared on first use into per-connection slots. A write that touches several tables runs as one
 * BEGIN IMMEDIATE transaction. Failures store the SQLite message and whether it means file damage
 * in lastError_ and corrupt_, which Open also reads to decide on moving the file aside. Counter
 * arrays are stored as compact blobs by EncodeCounters and read back by DecodeCounters. A sample
 * updates three tables in order: the samples row, the account's running point, and the day
 * summary.
 */
#include "usage/usage_db.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zv::usage {
namespace {

// Prepared statements, made once per connection.
enum Slot : int {
  kFindAccount,
  kInsertAccount,
  kTouchAccount,
  kInsertSession,
  kSessionAccount,
  kInsertSample,
  kGetPoint,
  kPutPoint,
  kGetDay,
  kPutDay,
  kEndSession,
  kAmendEnd,
  kPrune,
  kAccounts,
  kDays,
  kLastCash,
  kSessions,
  kSamples,
  kSampleCount,
  // Not a statement: the count of slots, which Prepare uses to size stmts_, so new slots must go
  // before it.
  kSlots
};

// Run by Migrate as one script inside its transaction. Logins and counters are blobs, so their
// bytes are kept as given. days has one row per account and day, keyed on both. points has at most
// one row per account (latest day, money and monthly counters), and AddSample replaces it on each
// sample.
const char* const kSchemaV1 = R"sql(
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY,
  server TEXT NOT NULL,
  login BLOB NOT NULL,
  last_used INTEGER NOT NULL,
  UNIQUE(server, login));
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY,
  account INTEGER NOT NULL,
  start INTEGER NOT NULL,
  end INTEGER,
  how INTEGER NOT NULL DEFAULT 0);
CREATE INDEX sessions_by_account ON sessions(account, start);
CREATE TABLE samples(
  session INTEGER NOT NULL,
  t INTEGER NOT NULL,
  cash INTEGER,
  prepaid BLOB,
  counters BLOB NOT NULL);
CREATE INDEX samples_by_session ON samples(session);
CREATE TABLE days(
  account INTEGER NOT NULL,
  day INTEGER NOT NULL,
  up BLOB NOT NULL,
  down BLOB NOT NULL,
  spent INTEGER NOT NULL,
  topups INTEGER NOT NULL,
  cash INTEGER,
  samples INTEGER NOT NULL,
  PRIMARY KEY(account, day)) WITHOUT ROWID;
CREATE TABLE points(
  account INTEGER PRIMARY KEY,
  day INTEGER NOT NULL,
  cash INTEGER,
  month BLOB NOT NULL);
)sql";

// Copies a blob or text column into a string; NULL and zero-length columns both give an empty
// string, so callers cannot tell them apart.
std::string Blob(sqlite3_stmt* s, int col) {
  const void* p = sqlite3_column_blob(s, col);
  const int n = sqlite3_column_bytes(s, col);
  return p != nullptr && n > 0 ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// Maps SQL NULL to nullopt, since sqlite3_column_int64 alone reads NULL as 0 and would lose the
// difference between no money known and zero money.
std::optional<std::int64_t> OptInt(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(s, col);
}

void BindBlob(sqlite3_stmt* s, int i, const std::string& b) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a local string bound here may be destroyed
  // before the statement is stepped.
  sqlite3_bind_blob64(s, i, b.data(), b.size(), SQLITE_TRANSIENT);
}

void BindOpt(sqlite3_stmt* s, int i, std::optional<std::int64_t> v) {
  // An absent value is bound as NULL, so the column keeps "unknown" rather than 0.
  if (v) sqlite3_bind_int64(s, i, *v);
  else sqlite3_bind_null(s, i);
}

// Resets a statement when the scope ends, whatever happened.
struct Reset {
  sqlite3_stmt* s;
  // Resetting lets the cached statement be stepped again by the next call, and clearing drops the
  // bound values so none leak into it; a null statement is skipped.
  ~Reset() {
    if (s != nullptr) {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  }
};

// Compact UTC time of the form YYYYMMDDTHHMMSSZ for the names of moved files; it stays empty if
// gmtime_r fails.
std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  char stamp[32] = "";
  if (::gmtime_r(&now, &tm) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  return stamp;
}

// Renames `path` to "<path>.<why>-<UTC time>" (with -2, -3 ... when taken;
// never over an existing file) together with its -wal and -shm companions.
std::optional<std::string> MoveAside(const std::string& path, const char* why) {
  const std::string base = path + "." + why + "-" + Stamp();
  // Up to 1000 names are tried. RENAME_NOREPLACE makes a taken name fail with EEXIST instead of
  // being overwritten, so the next suffix is tried; any other error gives up at once.
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      // The companions are moved without checking the result, as either may be absent; a failure
      // here does not undo the main rename.
      for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = path + suffix, to = aside + suffix;
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
      }
      return aside;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  // All names were taken; errno is still EEXIST for the caller's message.
  return std::nullopt;
}

// Creates each directory prefix of path up to its last slash, owner-only. The search starts at
// index 1 so a leading slash gives no empty name. For /a/b/c.sqlite it makes /a, then /a/b; the
// file itself is not made, and folders that already exist are accepted.
bool MakeParents(const std::string& path) {
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    const std::string dir = path.substr(0, pos);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Makes the file at `path` empty and readable by its owner only, unless
// something is there already. A link to a file still to be made (SQLite
// follows it) gets that file made so.
void MakePrivateFile(const std::string& path) {
  // With O_EXCL and O_NOFOLLOW an existing file is never opened and no link is followed, so an
  // existing file keeps its mode and contents.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(path.c_str(), kFlags, 0600);
  // EEXIST also covers a link whose target does not exist yet. Then the target is read and, if
  // relative, resolved against the link's folder, e.g. data/usage.sqlite pointing to store.db
  // gives data/store.db.
  if (fd < 0 && errno == EEXIST) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n > 0) {
      std::string to(target, static_cast<std::size_t>(n));
      const std::size_t slash = path.rfind('/');
      if (to[0] != '/' && slash != std::string::npos) to = path.substr(0, slash + 1) + to;
      fd = ::open(to.c_str(), kFlags, 0600);
    }
  }
  // Only the file's existence and mode matter; SQLite opens it again itself.
  if (fd >= 0) ::close(fd);
}

bool IsDamage(int code) {
  // Masks off the extended part, so an extended code such as SQLITE_CORRUPT_INDEX still counts as
  // damage.
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

const char* SessionEndName(SessionEnd how) {
  switch (how) {
    case SessionEnd::Open: return "open";
    case SessionEnd::Closed: return "closed";
    case SessionEnd::Timeout: return "timeout";
    case SessionEnd::ServerError: return "server-error";
    case SessionEnd::ProgramExit: return "program-exit";
  }
  // A stored number outside the enum falls through the switch and is named like Open.
  return "open";
}

std::string DefaultPath() {
  // XDG_DATA_HOME counts only when it is absolute. Otherwise HOME, then the passwd entry, and last
  // the current folder are used, each with .local/share appended.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/Halvinor/usage.sqlite";
  const char* home = std::getenv("HOME");
  std::string h;
  if (home != nullptr && home[0] != '\0') h = home;
  else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) h = pw->pw_dir;
  else h = ".";
  return h + "/.local/share/Halvinor/usage.sqlite";
}

void EncodeCounters(const Counters& c, std::string& out) {
  // Appends to out rather than replacing it, so several arrays can be packed into one blob and
  // read back in order. Trailing zero directions are dropped and the remaining count is written
  // first; an all-zero array is the single byte 0.
  std::size_t n = kDirections;
  while (n > 0 && c[n - 1] == 0) --n;
  out.push_back(static_cast<char>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // Zigzag: n >= 0 becomes 2n, and negative n becomes -2n-1, so small values of either sign stay
    // short. For example, 3 becomes 6 and -3 becomes 5, one byte each.
    const std::uint64_t v = c[i] < 0 ? ~(static_cast<std::uint64_t>(c[i]) << 1) : static_cast<std::uint64_t>(c[i]) << 1;
    std::uint64_t z = v;
    // Seven bits per byte, low group first, with the high bit set on all but the last byte: 300
    // becomes 0xAC 0x02.
    while (z >= 0x80) {
      out.push_back(static_cast<char>((z & 0x7F) | 0x80));
      z >>= 7;
    }
    out.push_back(static_cast<char>(z));
  }
}

bool DecodeCounters(const std::string& data, std::size_t& pos, Counters& c) {
  // c is cleared first so directions past the stored count read as zero; on success pos ends just
  // past this array, ready for the next one.
  c.fill(0);
  if (pos >= data.size()) return false;
  const auto n = static_cast<unsigned char>(data[pos++]);
  // A count above kDirections cannot come from EncodeCounters, so the bytes are malformed.
  if (n > kDirections) return false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t z = 0;
    int shift = 0;
    for (;;) {
      // Reading stops at truncated data or after ten bytes for one value, so a bad blob cannot run
      // past the end.
      if (pos >= data.size() || shift > 63) return false;
      const auto b = static_cast<unsigned char>(data[pos++]);
      z |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      shift += 7;
      if ((b & 0x80) == 0) break;
    }
    // Undoes the zigzag: odd 5 gives ~2 = -3, even 6 gives 3.
    c[i] = static_cast<std::int64_t>((z & 1) != 0 ? ~(z >> 1) : z >> 1);
  }
  return true;
}

std::unique_ptr<UsageDb> UsageDb::Open(const std::string& path, Mode mode, std::string& notice, std::string& error) {
  notice.clear();
  error.clear();
  const bool rw = mode == Mode::ReadWrite;
  // Folders are made only for a writer; a reader creates nothing.
  if (rw && !MakeParents(path)) {
    error = "cannot create the folder of " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Two tries: the file as it is, then (read-write) a new one after moving
  // a damaged or unusable file aside.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // A reader never creates the file, so a missing one is an error at once.
    if (!rw && !exists) {
      error = "no usage record at " + path;
      return nullptr;
    }
    const char* why = nullptr;
    std::string what;
    std::unique_ptr<UsageDb> db;
    // A directory or device at the path is moved aside as unopenable, like a file SQLite rejects.
    if (exists && !S_ISREG(st.st_mode)) {
      why = "unopenable";
      what = "not a regular file";
    } else {
      // A new record is made by us, readable by its owner only: it names the
      // account and its money. SQLite gives its -wal and -shm files the
      // same mode.
      if (rw && !exists) MakePrivateFile(path);
      sqlite3* h = nullptr;
      // NOMUTEX means SQLite does not guard this connection, so a UsageDb must be used by one
      // thread at a time.
      const int flags = (rw ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
      const int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
      if (rc != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even on failure. Its message is more specific
        // than the code's text, and the handle must still be closed.
        what = h != nullptr ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        const int sysErr = h != nullptr ? sqlite3_system_errno(h) : 0;
        sqlite3_close_v2(h);
        // An existing file that fails for a reason other than damage is unopenable; a file that
        // did not exist is reported just below instead.
        why = exists && !IsDamage(rc) ? "unopenable" : "corrupt";
        // Out of descriptors or memory: the process's plight, not the
        // file's; the file stays where it is.
        if (rc == SQLITE_NOMEM || sysErr == EMFILE || sysErr == ENFILE || sysErr == ENOMEM) why = nullptr;
        if (!exists) {
          error = "cannot create " + path + ": " + what;
          return nullptr;
        }
      } else {
        db.reset(new UsageDb(h));
        // Other processes' locks are waited on for up to five seconds before SQLITE_BUSY is
        // returned.
        sqlite3_busy_timeout(h, 5000);
        // Extended result codes are turned on; IsDamage and SetWal mask them back to the primary
        // code.
        sqlite3_extended_result_codes(h, 1);
        bool ok = true;
        // Journal mode and sync level are set only by a writer; the WAL setting stays in the file
        // for readers.
        if (rw) ok = db->SetWal() && db->Exec("PRAGMA synchronous=NORMAL");
        if (ok && exists) {
          // The whole file is checked once, when it is opened for writing;
          // a reader only looks at what it reads.
          sqlite3_stmt* check = nullptr;
          if (rw && sqlite3_prepare_v2(h, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK) {
            const int step = sqlite3_step(check);
            // A failing step means damage only when IsDamage says so; otherwise the reason is kept
            // and the file is left in place.
            if (step != SQLITE_ROW) {
              ok = false;
              db->corrupt_ = IsDamage(step);
              db->lastError_ = sqlite3_errmsg(h);
            } else {
              const char* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
              // quick_check answers with the single row "ok" when the file is sound; any other
              // text is its first finding and counts as corruption.
              if (verdict == nullptr || std::strcmp(verdict, "ok") != 0) {
                ok = false;
                db->corrupt_ = true;
                db->lastError_ = verdict != nullptr ? verdict : "integrity check failed";
              }
            }
            sqlite3_finalize(check);
          } else if (rw) {
            ok = false;
            db->corrupt_ = IsDamage(sqlite3_errcode(h));
            db->lastError_ = sqlite3_errmsg(h);
          }
        }
        if (ok) {
          const int version = db->UserVersion();
          if (version < 0) {
            ok = false;
          } else if (version > kSchemaVersion) {
            error = path + " was written by a newer version of the program (schema " + std::to_string(version) + ")";
            return nullptr;
          } else if (version < kSchemaVersion) {
            if (!rw) {
              // A reader that finds version 0 sees a file whose schema no writer has set up yet,
              // so it is treated like a missing file.
              if (version == 0) {
                error = "no usage record at " + path;
                return nullptr;
              }
              error = path + " needs an update that only a writer makes";
              return nullptr;
            }
            // Only a writer migrates, and Migrate reads the version again under its own lock.
            ok = db->Migrate();
          }
        }
        if (ok) return db;
        // The file is moved aside only when corrupt_ marks damage; other failures are reported
        // without a rename.
        what = db->lastError_;
        why = db->corrupt_ ? "corrupt" : nullptr;
        // The connection is closed before any rename, so no handle stays on the old file.
        db.reset();
      }
    }
    // Readers, reasons that are not the file's fault, and a second failure after starting anew all
    // end here without a rename.
    if (!rw || why == nullptr || attempt == 1) {
      error = "cannot use " + path + ": " + what;
      return nullptr;
    }
    // On success the loop runs once more and creates a fresh file at path, keeping notice for the
    // caller.
    const std::optional<std::string> aside = MoveAside(path, why);
    if (!aside) {
      error = "cannot use " + path + " (" + what + ") nor move it aside: " + std::strerror(errno);
      return nullptr;
    }
    notice = path + " could not be used (" + what + "); moved to " + *aside + " and started anew";
  }
  error = "cannot use " + path;
  return nullptr;
}

UsageDb::~UsageDb() {
  // Every cached statement must be finalized before the connection closes; null slots are a no-op
  // for sqlite3_finalize.
  for (sqlite3_stmt* s : stmts_) sqlite3_finalize(s);
  sqlite3_close_v2(db_);
}

bool UsageDb::Fail(const char* what) {
  // Returns false so callers can write step == DONE || Fail(...). It overwrites corrupt_ and
  // lastError_ from the connection's latest error, so it must run before anything else uses the
  // connection, e.g. before Rollback.
  const int code = sqlite3_extended_errcode(db_);
  corrupt_ = IsDamage(code);
  lastError_ = std::string(what) + ": " + sqlite3_errmsg(db_);
  return false;
}

bool UsageDb::Exec(const char* sql) {
  char* msg = nullptr;
  // Runs one or more statements with no result rows; the message from sqlite3_exec is preferred
  // over the connection's and is freed with sqlite3_free.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  corrupt_ = IsDamage(sqlite3_extended_errcode(db_));
  lastError_ = msg != nullptr ? msg : sqlite3_errmsg(db_);
  sqlite3_free(msg);
  return false;
}

bool UsageDb::SetWal() {
  // Switching a new file to WAL needs it to itself for a moment, and SQLite
  // does not wait for that by the busy timeout: a second process creating
  // the record at the same moment tries again, as long as that timeout.
  for (int tries = 0;; ++tries) {
    if (Exec("PRAGMA journal_mode=WAL")) return true;
    // Only plain BUSY is retried, every 10 ms up to 500 times, about five seconds to match the
    // busy timeout; other failures return at once.
    if ((sqlite3_extended_errcode(db_) & 0xFF) != SQLITE_BUSY || tries >= 500) return false;
    sqlite3_sleep(10);
  }
}

void UsageDb::Rollback() {
  // SQLite ends a transaction by itself after some failures (I/O, a full
  // disk); then there is nothing to roll back, and the failure's reason,
  // already kept, stays the one reported.
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

sqlite3_stmt* UsageDb::Prepare(int slot, const char* sql) {
  // Only the first SQL given for a slot is compiled, so every call with a slot must pass the same
  // text, as AddSample and LastCash do for kGetPoint. A failed prepare leaves the slot null for a
  // retry on the next call, and returns null after Fail.
  if (stmts_.empty()) stmts_.assign(kSlots, nullptr);
  sqlite3_stmt*& s = stmts_[static_cast<std::size_t>(slot)];
  if (s == nullptr && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    Fail("prepare");
    s = nullptr;
  }
  return s;
}

int UsageDb::UserVersion() {
  sqlite3_stmt* s = nullptr;
  // Prepared fresh and finalized each time rather than cached. It returns -1 on failure with
  // lastError_ set; a brand-new file reads as 0.
  if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr) != SQLITE_OK) {
    Fail("user_version");
    return -1;
  }
  int v = -1;
  if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int(s, 0);
  else Fail("user_version");
  sqlite3_finalize(s);
  return v;
}

bool UsageDb::Migrate() {
  // Another process may migrate at the same moment: the version is read
  // again inside the write transaction.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  const int version = UserVersion();
  bool ok = version >= 0;
  // Version 0 gets the whole version 1 schema in one script.
  if (ok && version < 1) ok = Exec(kSchemaV1);
  // Later schema versions add their steps here, each from the one before.
  if (ok && version < kSchemaVersion) {
    // The version is written in the same transaction as the schema, so a failure commits neither.
    ok = Exec((std::string("PRAGMA user_version=") + std::to_string(kSchemaVersion)).c_str());
  }
  if (ok) return Exec("COMMIT");
  Rollback();
  return false;
}

std::optional<std::int64_t> UsageDb::BeginSession(const std::string& server, const std::string& login,
                                                  std::int64_t start) {
  // IMMEDIATE takes the write lock at once, so finding or inserting the account cannot race
  // another process adding the same account.
  if (!Exec("BEGIN IMMEDIATE")) return std::nullopt;
  // Fail runs before Rollback so the reported error is the failed statement's, not the rollback's.
  auto fail = [this](const char* what) -> std::optional<std::int64_t> {
    Fail(what);
    Rollback();
    return std::nullopt;
  };
  std::int64_t account = 0;
  {
    sqlite3_stmt* s = Prepare(kFindAccount, "SELECT id FROM accounts WHERE server=?1 AND login=?2");
    if (s == nullptr) return fail("prepare");
    Reset r{s};
    sqlite3_bind_text(s, 1, server.data(), static_cast<int>(server.size()), SQLITE_TRANSIENT);
    BindBlob(s, 2, login);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) account = sqlite3_column_int64(s, 0);
    else if (rc != SQLITE_DONE) return fail("find account");
  }
  // 0 means not found, since rows inserted here get rowids from 1.
  if (account == 0) {
    sqlite3_stmt* s = Prepare(kInsertAccount, "INSERT INTO accounts(server, login, last_used) VALUES(?1, ?2, ?3)");
    if (s == nullptr) return fail("prepare");
    Reset r{s};
    sqlite3_bind_text(s, 1, server.data(), static_cast<int>(server.size()), SQLITE_TRANSIENT);
    BindBlob(s, 2, login);
    sqlite3_bind_int64(s, 3, start);
    if (sqlite3_step(s) != SQLITE_DONE) return fail("add account");
    account = sqlite3_last_insert_rowid(db_);
  } else {
    // max keeps last_used from going back when a session with an earlier start is recorded later.
    sqlite3_stmt* s = Prepare(kTouchAccount, "UPDATE accounts SET last_used=max(last_used, ?2) WHERE id=?1");
    if (s == nullptr) return fail("prepare");
    Reset r{s};
    sqlite3_bind_int64(s, 1, account);
    sqlite3_bind_int64(s, 2, start);
    if (sqlite3_step(s) != SQLITE_DONE) return fail("touch account");
  }
  sqlite3_stmt* s = Prepare(kInsertSession, "INSERT INTO sessions(account, start) VALUES(?1, ?2)");
  if (s == nullptr) return fail("prepare");
  Reset r{s};
  sqlite3_bind_int64(s, 1, account);
  sqlite3_bind_int64(s, 2, start);
  if (sqlite3_step(s) != SQLITE_DONE) return fail("add session");
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  // A failed commit still goes through fail, so the transaction is rolled back if SQLite left it
  // open and no id is returned.
  if (!Exec("COMMIT")) return fail("commit");
  return id;
}

bool UsageDb::AddSample(std::int64_t session, const Reading& r) {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  auto fail = [this](const char* what) {
    Fail(what);
    Rollback();
    return false;
  };
  std::int64_t account = 0;
  {
    // The session must exist; its account keys the point and day rows below.
    sqlite3_stmt* s = Prepare(kSessionAccount, "SELECT account FROM sessions WHERE id=?1");
    if (s == nullptr) return fail("prepare");
    Reset rs{s};
    sqlite3_bind_int64(s, 1, session);
    if (sqlite3_step(s) != SQLITE_ROW) return fail("find session");
    account = sqlite3_column_int64(s, 0);
  }
  {
    sqlite3_stmt* s = Prepare(kInsertSample, "INSERT INTO samples(session, t, cash, prepaid, counters) VALUES(?1,?2,?3,?4,?5)");
    if (s == nullptr) return fail("prepare");
    Reset rs{s};
    // Four arrays go into one blob in this order, and Samples decodes them in the same order.
    std::string counters;
    EncodeCounters(r.sessionUp, counters);
    EncodeCounters(r.sessionDown, counters);
    EncodeCounters(r.monthUp, counters);
    EncodeCounters(r.monthDown, counters);
    sqlite3_bind_int64(s, 1, session);
    sqlite3_bind_int64(s, 2, r.time);
    BindOpt(s, 3, r.cash);
    if (r.prepaid.empty()) sqlite3_bind_null(s, 4);
    else BindBlob(s, 4, r.prepaid);
    BindBlob(s, 5, counters);
    if (sqlite3_step(s) != SQLITE_DONE) return fail("add sample");
  }
  // The step from the account's previous sample (of any session, of any
  // process) into the day of this one.
  Point cur;
  // The day LocalDay gives for the sample's time keys both the point and the day summary.
  cur.day = LocalDay(r.time);
  cur.cash = r.cash;
  cur.monthUp = r.monthUp;
  cur.monthDown = r.monthDown;
  Step step;
  std::optional<std::int64_t> lastCash;
  {
    sqlite3_stmt* s = Prepare(kGetPoint, "SELECT day, cash, month FROM points WHERE account=?1");
    if (s == nullptr) return fail("prepare");
    Reset rs{s};
    sqlite3_bind_int64(s, 1, account);
    const int rc = sqlite3_step(s);
    // With no point yet, as on the account's first sample, step stays default-constructed.
    if (rc == SQLITE_ROW) {
      Point prev;
      prev.day = sqlite3_column_int(s, 0);
      // lastCash keeps the point's stored money so it can be carried forward below.
      lastCash = prev.cash = OptInt(s, 1);
      const std::string month = Blob(s, 2);
      std::size_t pos = 0;
      // A point whose month blob fails to decode is treated like a missing one, and step stays as
      // constructed.
      if (DecodeCounters(month, pos, prev.monthUp) && DecodeCounters(month, pos, prev.monthDown))
        step = Between(prev, lastCash, cur);
    } else if (rc != SQLITE_DONE) {
      return fail("read point");
    }
  }
  {
    sqlite3_stmt* s = Prepare(kPutPoint, "INSERT OR REPLACE INTO points(account, day, cash, month) VALUES(?1,?2,?3,?4)");
    if (s == nullptr) return fail("prepare");
    Reset rs{s};
    std::string month;
    EncodeCounters(r.monthUp, month);
    EncodeCounters(r.monthDown, month);
    sqlite3_bind_int64(s, 1, account);
    sqlite3_bind_int(s, 2, cur.day);
    // A sample without a money figure keeps the point's last known one, so LastCash can still
    // answer after samples are pruned: point cash 12000 plus a sample without cash writes 12000
    // again.
    BindOpt(s, 3, r.cash ? r.cash : lastCash);
    BindBlob(s, 4, month);
    if (sqlite3_step(s) != SQLITE_DONE) return fail("write point");
  }
  // One element: the stored row for this day, or a fresh row for cur.day when there is none.
  std::vector<DayTotals> day(1);
  day[0].day = cur.day;
  {
    sqlite3_stmt* s = Prepare(kGetDay, "SELECT up, down, spent, topups, cash, samples FROM days WHERE account=?1 AND day=?2");
    if (s == nullptr) return fail("prepare");
    Reset rs{s};
    sqlite3_bind_int64(s, 1, account);
    sqlite3_bind_int(s, 2, cur.day);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      const std::string up = Blob(s, 0), down = Blob(s, 1);
      std::size_t p1 = 0, p2 = 0;
      DecodeCounters(up, p1, day[0].up);
      DecodeCounters(down, p2, day[0].down);
      day[0].spent = sqlite3_column_int64(s, 2);
      day[0].topups = sqlite3_column_int64(s, 3);
      day[0].cash = OptInt(s, 4);
      day[0].samples = sqlite3_column_int(s, 5);
    } else if (rc != SQLITE_DONE) {
      return fail("read day");
    }
  }
  // Accumulate works on the day row with the new point and step; the row is then written back
  // whole by INSERT OR REPLACE.
  Accumulate(day, cur, step);
  {
    sqlite3_stmt* s = Prepare(kPutDay,
                              "INSERT OR REPLACE INTO days(account, day, up, down, spent, topups, cash, samples) "
                              "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    if (s == nullptr) return fail("prepare");
    Reset rs{s};
    std::string up, down;
    EncodeCounters(day[0].up, up);
    EncodeCounters(day[0].down, down);
    sqlite3_bind_int64(s, 1, account);
    sqlite3_bind_int(s, 2, cur.day);
    BindBlob(s, 3, up);
    BindBlob(s, 4, down);
    sqlite3_bind_int64(s, 5, day[0].spent);
    sqlite3_bind_int64(s, 6, day[0].topups);
    BindOpt(s, 7, day[0].cash);
    sqlite3_bind_int(s, 8, day[0].samples);
    if (sqlite3_step(s) != SQLITE_DONE) return fail("write day");
  }
  if (!Exec("COMMIT")) return fail("commit");
  return true;
}

bool UsageDb::EndSession(std::int64_t session, std::int64_t end, SessionEnd how) {
  // A single UPDATE needs no explicit transaction. An unknown session id changes no row and still
  // returns true.
  sqlite3_stmt* s = Prepare(kEndSession, "UPDATE sessions SET end=?2, how=?3 WHERE id=?1");
  if (s == nullptr) return false;
  Reset rs{s};
  sqlite3_bind_int64(s, 1, session);
  sqlite3_bind_int64(s, 2, end);
  sqlite3_bind_int(s, 3, static_cast<int>(how));
  return sqlite3_step(s) == SQLITE_DONE || Fail("end session");
}

bool UsageDb::AmendEnd(std::int64_t session, SessionEnd how) {
  // end IS NOT NULL leaves open sessions untouched, so only a recorded end can be changed; no
  // matching row is not an error.
  sqlite3_stmt* s = Prepare(kAmendEnd, "UPDATE sessions SET how=?2 WHERE id=?1 AND end IS NOT NULL");
  if (s == nullptr) return false;
  Reset rs{s};
  sqlite3_bind_int64(s, 1, session);
  sqlite3_bind_int(s, 2, static_cast<int>(how));
  return sqlite3_step(s) == SQLITE_DONE || Fail("amend session");
}

int UsageDb::PruneSamples(std::int64_t now) {
  sqlite3_stmt* s = Prepare(kPrune, "DELETE FROM samples WHERE t < ?1");
  if (s == nullptr) return -1;
  Reset rs{s};
  // Only samples go; days, points and sessions stay. For now at day 100 in seconds, samples before
  // day 65 are deleted, and sqlite3_changes counts them.
  sqlite3_bind_int64(s, 1, now - kSampleKeepSeconds);
  if (sqlite3_step(s) != SQLITE_DONE) {
    Fail("prune");
    return -1;
  }
  return sqlite3_changes(db_);
}

std::vector<AccountRow> UsageDb::Accounts() {
  std::vector<AccountRow> out;
  sqlite3_stmt* s = Prepare(kAccounts, "SELECT id, server, login, last_used FROM accounts ORDER BY last_used DESC, id DESC");
  if (s == nullptr) return out;
  Reset rs{s};
  // Stepping stops at the first result that is not a row, so an error ends the list early without
  // updating lastError_.
  while (sqlite3_step(s) == SQLITE_ROW) {
    AccountRow a;
    a.id = sqlite3_column_int64(s, 0);
    a.server = Blob(s, 1);
    a.login = Blob(s, 2);
    a.lastUsed = sqlite3_column_int64(s, 3);
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<AccountRow> UsageDb::FindAccount(const std::string& server, const std::string& login) {
  // Compares server and login bytes exactly over the full list; nullopt when none matches.
  for (AccountRow& a : Accounts()) {
    if (a.server == server && a.login == login) return std::move(a);
  }
  return std::nullopt;
}

// from and to are inclusive; days without samples have no row, so the result may have gaps.
std::vector<DayTotals> UsageDb::Days(std::int64_t account, Day from, Day to) {
  std::vector<DayTotals> out;
  sqlite3_stmt* s = Prepare(kDays,
                            "SELECT day, up, down, spent, topups, cash, samples FROM days "
                            "WHERE account=?1 AND day BETWEEN ?2 AND ?3 ORDER BY day");
  if (s == nullptr) return out;
  Reset rs{s};
  sqlite3_bind_int64(s, 1, account);
  sqlite3_bind_int(s, 2, from);
  sqlite3_bind_int(s, 3, to);
  while (sqlite3_step(s) == SQLITE_ROW) {
    DayTotals d;
    d.day = sqlite3_column_int(s, 0);
    const std::string up = Blob(s, 1), down = Blob(s, 2);
    std::size_t p1 = 0, p2 = 0;
    DecodeCounters(up, p1, d.up);
    DecodeCounters(down, p2, d.down);
    d.spent = sqlite3_column_int64(s, 3);
    d.topups = sqlite3_column_int64(s, 4);
    d.cash = OptInt(s, 5);
    d.samples = sqlite3_column_int(s, 6);
    out.push_back(d);
  }
  return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> UsageDb::LastCash(std::int64_t account) {
  // The newest sample with money is chosen by insertion order (rowid), not by its time; the pair
  // holds that sample's time and money.
  sqlite3_stmt* s = Prepare(kLastCash,
                            "SELECT samples.t, samples.cash FROM samples JOIN sessions ON samples.session = sessions.id "
                            "WHERE sessions.account=?1 AND samples.cash IS NOT NULL ORDER BY samples.rowid DESC LIMIT 1");
  if (s == nullptr) return std::nullopt;
  {
    Reset rs{s};
    sqlite3_bind_int64(s, 1, account);
    if (sqlite3_step(s) == SQLITE_ROW) return std::make_pair(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
  }
  // Samples that old are gone: the running point still knows the money.
  sqlite3_stmt* p = Prepare(kGetPoint, "SELECT day, cash, month FROM points WHERE account=?1");
  if (p == nullptr) return std::nullopt;
  Reset rp{p};
  sqlite3_bind_int64(p, 1, account);
  // The fallback time is the point's day number times 86400, e.g. day 19000 gives 1641600000;
  // nullopt when the point has no money either.
  if (sqlite3_step(p) == SQLITE_ROW && sqlite3_column_type(p, 1) != SQLITE_NULL)
    return std::make_pair(std::int64_t{sqlite3_column_int(p, 0)} * 86400, sqlite3_column_int64(p, 1));
  return std::nullopt;
}

std::vector<SessionRow> UsageDb::Sessions(std::int64_t account, std::int64_t fromTime) {
  std::vector<SessionRow> out;
  // A session is listed when it ended at or after fromTime, or, while still open, started at or
  // after it.
  sqlite3_stmt* s = Prepare(kSessions,
                            "SELECT id, account, start, end, how FROM sessions WHERE account=?1 AND "
                            "coalesce(end, start) >= ?2 ORDER BY start, id");
  if (s == nullptr) return out;
  Reset rs{s};
  sqlite3_bind_int64(s, 1, account);
  sqlite3_bind_int64(s, 2, fromTime);
  while (sqlite3_step(s) == SQLITE_ROW) {
    SessionRow r;
    r.id = sqlite3_column_int64(s, 0);
    r.account = sqlite3_column_int64(s, 1);
    r.start = sqlite3_column_int64(s, 2);
    r.end = OptInt(s, 3);
    const int how = sqlite3_column_int(s, 4);
    // A stored reason outside 0..4 is read as Open.
    r.how = how >= 0 && how <= 4 ? static_cast<SessionEnd>(how) : SessionEnd::Open;
    out.push_back(r);
  }
  return out;
}

std::vector<SampleRow> UsageDb::Samples(std::int64_t account, std::int64_t fromTime) {
  std::vector<SampleRow> out;
  sqlite3_stmt* s = Prepare(kSamples,
                            "SELECT samples.session, samples.t, samples.cash, samples.prepaid, samples.counters "
                            "FROM samples JOIN sessions ON samples.session = sessions.id "
                            "WHERE sessions.account=?1 AND samples.t >= ?2 ORDER BY samples.rowid");
  if (s == nullptr) return out;
  Reset rs{s};
  sqlite3_bind_int64(s, 1, account);
  sqlite3_bind_int64(s, 2, fromTime);
  while (sqlite3_step(s) == SQLITE_ROW) {
    SampleRow row;
    row.session = sqlite3_column_int64(s, 0);
    row.reading.time = sqlite3_column_int64(s, 1);
    row.reading.cash = OptInt(s, 2);
    row.reading.prepaid = Blob(s, 3);
    const std::string c = Blob(s, 4);
    std::size_t pos = 0;
    // A row whose counters blob does not decode is skipped without notice; rows come in insertion
    // order.
    if (!DecodeCounters(c, pos, row.reading.sessionUp) || !DecodeCounters(c, pos, row.reading.sessionDown) ||
        !DecodeCounters(c, pos, row.reading.monthUp) || !DecodeCounters(c, pos, row.reading.monthDown))
      continue;
    out.push_back(std::move(row));
  }
  return out;
}

std::int64_t UsageDb::SampleCount() {
  sqlite3_stmt* s = Prepare(kSampleCount, "SELECT count(*) FROM samples");
  if (s == nullptr) return -1;
  Reset rs{s};
  // -1 on failure tells an error apart from an empty table's 0.
  return sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
}

}  // namespace zv::usage
