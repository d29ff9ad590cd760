// Records sessions and samples into the usage database on a thread of its
// own. The callers (the GUI thread's pump, zelvaro-cli's main loop) only
// put a small item on a queue, so they never wait for the disk; the
// protocol worker never calls in here.
//
// Which keep-alives become samples (SampleGate): the first of a session, one
// at least a minute after the last one kept, one whose money moved by a
// whole currency unit or rose by more than a hundredth (a top-up), one whose
// clock went back, and the last one of a session (kept when it ends).
//
// The program never fails because of the record: when the database cannot
// be had, or a write fails, the recorder says so once on the log and goes
// on without it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire.h"
#include "usage/usage_db.h"

namespace zv::usage {

// A reading taken from the server's statistics record at `time`.
Reading ReadingFromStat(const protocol::StatRecord& st, std::int64_t time);

// Decides which readings of one session are kept.
class SampleGate {
 public:
  static constexpr std::int64_t kIntervalSeconds = 60;
  static constexpr std::int64_t kMoneyStep = 1000;  // a whole currency unit, in thousandths
  static constexpr std::int64_t kRounding = 10;     // a hundredth

  // True when `r` is to be kept now; it then becomes the last kept one.
  bool Take(const Reading& r);
  void Reset() { last_.reset(); }

 private:
  struct Kept {
    std::int64_t time;
    std::optional<std::int64_t> cash;
  };
  std::optional<Kept> last_;
};

// Its calls come from one thread (the GUI thread, or zelvaro-cli's main
// loop), as do its construction and destruction.
class Recorder {
 public:
  using Log = std::function<void(const std::string&)>;

  // Starts the thread; the database at `path` is opened on it. `log` gets
  // one line when the record becomes unavailable (default: standard error,
  // prefixed "usage record: ").
  explicit Recorder(std::string path, Log log = {});
  // Ends an open session as a program exit, writes what is queued, stops.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // A keep-alive of the session with `server` ("address:port") and `login`
  // (Windows-1251); starts a session when none is open for them.
  void KeepAlive(const std::string& server, const std::string& login, const protocol::StatRecord& st,
                 std::int64_t time);
  // The session ended.
  void SessionEnded(SessionEnd how, std::int64_t time);
  // The reason of the session that ended last becomes `how` (a server error
  // is known only after the disconnect has been seen); nothing when an
  // attempt without a session has ended since.
  void AmendLastEnd(SessionEnd how);
  // Waits until everything queued so far has been written (or dropped).
  void Flush();
  // False once the record has been given up.
  bool Available();
  // The runway of the account of the last kept sample, as of that sample;
  // none without a forecast or once the record has been given up.
  std::optional<Runway> LastRunway();

 private:
  struct Item {
    enum class Kind { KeepAlive, End, Amend, Flush } kind = Kind::KeepAlive;
    std::string server, login;
    Reading reading;
    SessionEnd how = SessionEnd::Closed;
    std::int64_t time = 0;
    std::uint64_t ticket = 0;
  };

  // How often the thread collects keep-alives; other items wake it at once.
  static constexpr std::chrono::milliseconds kCollectEvery{250};

  void Push(Item item);
  void Run();
  void Handle(Item& item);
  void Keep(const Reading& r);
  void EndOpen(SessionEnd how, std::int64_t time);
  void GiveUp(const std::string& why);

  const std::string path_;
  Log log_;

  std::mutex mu_;
  std::condition_variable cv_, done_;
  std::deque<Item> items_;
  std::vector<Item> held_;  // keep-alives of the calling thread that found the lock taken (that thread only)
  bool stop_ = false;
  bool available_ = true;
  std::uint64_t nextTicket_ = 0, doneTicket_ = 0;

  // Thread-side state.
  std::unique_ptr<UsageDb> db_;
  bool failed_ = false;
  std::optional<std::int64_t> session_;
  std::optional<std::int64_t> lastEnded_;
  std::string server_, login_;
  SampleGate gate_;
  std::optional<Reading> pending_;  // the newest reading not kept yet
  std::int64_t lastPrune_ = 0;
  std::optional<Runway> runway_;  // guarded by mu_

  std::thread thread_;
};

}  // namespace zv::usage
