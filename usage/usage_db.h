// The usage record: one SQLite database per user that keeps the sessions,
// samples of the statistics the server reported during them, and a summary
// per account and day (traffic per direction, money spent, top-ups), so
// that samples older than 35 days can be dropped while the days stay.
//
// WAL journal with synchronous=NORMAL: a sample is on disk once its
// transaction has committed, also when the process is killed right after.
// Several processes may write at once (the desktop program and zelvaro-cli);
// every write is one IMMEDIATE transaction and waits for the others.
//
// The schema version is kept in user_version; Open brings an older file up
// to date. A file that cannot be opened or is corrupt is renamed (never
// deleted) to "<name>.unopenable-<UTC time>" or "<name>.corrupt-<UTC time>"
// and a new one is started.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usage/derive.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zv::usage {

inline constexpr int kSchemaVersion = 1;
inline constexpr std::int64_t kSampleKeepSeconds = 35 * 86400;

// How a session ended. Stored as its number.
enum class SessionEnd : int {
  Open = 0,         // not ended (yet, or the program was killed)
  Closed = 1,       // the user or the program asked to disconnect
  Timeout = 2,      // the server fell silent
  ServerError = 3,  // the server refused or ended the session with an error
  ProgramExit = 4,  // the program ended while connected
};
const char* SessionEndName(SessionEnd how);

// One sample of the server's figures.
struct Reading {
  std::int64_t time = 0;              // seconds since 1970
  std::optional<std::int64_t> cash;   // thousandths of the currency unit
  std::string prepaid;                // the prepaid traffic text as sent (Windows-1251)
  Counters sessionUp{}, sessionDown{}, monthUp{}, monthDown{};
};

struct AccountRow {
  std::int64_t id = 0;
  std::string server;  // "address:port"
  std::string login;   // as sent (Windows-1251)
  std::int64_t lastUsed = 0;
};

struct SessionRow {
  std::int64_t id = 0;
  std::int64_t account = 0;
  std::int64_t start = 0;
  std::optional<std::int64_t> end;
  SessionEnd how = SessionEnd::Open;
};

struct SampleRow {
  std::int64_t session = 0;
  Reading reading;
};

// Where the desktop program and zelvaro-cli keep the record by default:
// $XDG_DATA_HOME/Halvinor/usage.sqlite ($HOME/.local/share when unset).
std::string DefaultPath();

class UsageDb {
 public:
  enum class Mode { ReadWrite, ReadOnly };

  // Opens the database, creating its folder and file when needed (ReadWrite)
  // and bringing the schema up to date. A file that cannot be opened or is
  // corrupt is moved aside and a new one started (ReadWrite only); `notice`
  // then tells what was done. Returns null with `error` set when there is
  // no usable database (ReadOnly: also when there is none yet).
  static std::unique_ptr<UsageDb> Open(const std::string& path, Mode mode, std::string& notice,
                                       std::string& error);
  ~UsageDb();
  UsageDb(const UsageDb&) = delete;
  UsageDb& operator=(const UsageDb&) = delete;

  // Writing. Each returns false (and sets LastError) when SQLite failed.
  std::optional<std::int64_t> BeginSession(const std::string& server, const std::string& login, std::int64_t start);
  // The sample, the account's day summary and its running point, in one
  // transaction.
  bool AddSample(std::int64_t session, const Reading& r);
  bool EndSession(std::int64_t session, std::int64_t end, SessionEnd how);
  // Changes how an ended session ended (the reason may become known later).
  bool AmendEnd(std::int64_t session, SessionEnd how);
  // Drops samples taken before now - 35 days; returns how many went, or -1.
  int PruneSamples(std::int64_t now);

  // Reading.
  std::vector<AccountRow> Accounts();  // most recently used first
  std::optional<AccountRow> FindAccount(const std::string& server, const std::string& login);
  std::vector<DayTotals> Days(std::int64_t account, Day from, Day to);
  // The last known money of the account and when it was seen.
  std::optional<std::pair<std::int64_t, std::int64_t>> LastCash(std::int64_t account);
  std::vector<SessionRow> Sessions(std::int64_t account, std::int64_t fromTime);
  std::vector<SampleRow> Samples(std::int64_t account, std::int64_t fromTime);
  std::int64_t SampleCount();
  int UserVersion();

  const std::string& LastError() const { return lastError_; }
  // True when the last failure means the file itself is damaged.
  bool Corrupt() const { return corrupt_; }

 private:
  explicit UsageDb(sqlite3* db) : db_(db) {}
  bool Exec(const char* sql);
  // Puts the file in WAL mode.
  bool SetWal();
  // Ends the open transaction, if there is one, leaving LastError as it is.
  void Rollback();
  sqlite3_stmt* Prepare(int slot, const char* sql);
  bool Fail(const char* what);
  bool Migrate();

  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> stmts_;
  std::string lastError_;
  bool corrupt_ = false;
};

// The encoding of a counter array in the database: the number of
// directions up to the last nonzero one, then each value as a zigzag
// varint. Exposed for tests.
void EncodeCounters(const Counters& c, std::string& out);
// Reads one array from `data` at `pos`; false when the bytes are malformed.
bool DecodeCounters(const std::string& data, std::size_t& pos, Counters& c);

}  // namespace zv::usage
