#include "usage/recorder.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "usage/report.h"

namespace zv::usage {

Reading ReadingFromStat(const protocol::StatRecord& st, std::int64_t time) {
  Reading r;
  r.time = time;
  r.cash = st.cash;
  r.prepaid.assign(st.freeMb.data(), ::strnlen(st.freeMb.data(), st.freeMb.size()));
  for (std::size_t i = 0; i < kDirections; ++i) {
    r.sessionUp[i] = st.sessionUp[i];
    r.sessionDown[i] = st.sessionDown[i];
    r.monthUp[i] = st.monthUp[i];
    r.monthDown[i] = st.monthDown[i];
  }
  return r;
}

bool SampleGate::Take(const Reading& r) {
  bool take = !last_ || r.time < last_->time || r.time - last_->time >= kIntervalSeconds;
  if (!take && r.cash && last_->cash) {
    // Money may be anything a 64-bit field holds: a difference beyond its
    // range is a move by far more than a unit.
    std::int64_t delta = 0;
    take = __builtin_sub_overflow(*r.cash, *last_->cash, &delta) || delta > kRounding || delta <= -kMoneyStep;
  }
  if (!take && r.cash.has_value() != last_->cash.has_value()) take = true;
  if (take) last_ = Kept{r.time, r.cash};
  return take;
}

Recorder::Recorder(std::string path, Log log) : path_(std::move(path)), log_(std::move(log)) {
  if (!log_) {
    log_ = [](const std::string& line) {
      std::fprintf(stderr, "usage record: %s\n", line.c_str());
      std::fflush(stderr);
    };
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    // No thread, no record; the program goes on.
    available_ = false;
    log_(std::string("cannot start the recorder: ") + e.what() + "; going on without it");
  }
}

Recorder::~Recorder() {
  {
    std::lock_guard lock(mu_);
    if (available_) {
      for (Item& h : held_) items_.push_back(std::move(h));
    }
    held_.clear();
    stop_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Recorder::Push(Item item) {
  if (item.kind == Item::Kind::KeepAlive) {
    // The pump never waits for the lock: when the thread holds it (or was
    // preempted holding it), the keep-alive waits here for the next call.
    std::unique_lock lock(mu_, std::try_to_lock);
    if (!lock.owns_lock()) {
      held_.push_back(std::move(item));
      return;
    }
    if (!available_) return;
    for (Item& h : held_) items_.push_back(std::move(h));
    held_.clear();
    // Keep-alives are collected by the thread's own rhythm: waking it from
    // the pump would let the scheduler hand it the caller's processor.
    items_.push_back(std::move(item));
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (!available_) return;
    for (Item& h : held_) items_.push_back(std::move(h));
    held_.clear();
    items_.push_back(std::move(item));
  }
  cv_.notify_one();
}

void Recorder::KeepAlive(const std::string& server, const std::string& login, const protocol::StatRecord& st,
                         std::int64_t time) {
  Item it;
  it.kind = Item::Kind::KeepAlive;
  it.server = server;
  it.login = login;
  it.reading = ReadingFromStat(st, time);
  Push(std::move(it));
}

void Recorder::SessionEnded(SessionEnd how, std::int64_t time) {
  Item it;
  it.kind = Item::Kind::End;
  it.how = how;
  it.time = time;
  Push(std::move(it));
}

void Recorder::AmendLastEnd(SessionEnd how) {
  Item it;
  it.kind = Item::Kind::Amend;
  it.how = how;
  Push(std::move(it));
}

void Recorder::Flush() {
  std::unique_lock lock(mu_);
  if (!available_) return;
  for (Item& h : held_) items_.push_back(std::move(h));
  held_.clear();
  Item it;
  it.kind = Item::Kind::Flush;
  it.ticket = ++nextTicket_;
  const std::uint64_t ticket = it.ticket;
  items_.push_back(std::move(it));
  cv_.notify_one();
  done_.wait(lock, [&] { return doneTicket_ >= ticket || !available_; });
}

std::optional<Runway> Recorder::LastRunway() {
  std::lock_guard lock(mu_);
  return runway_;
}

bool Recorder::Available() {
  std::lock_guard lock(mu_);
  return available_;
}

void Recorder::GiveUp(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  db_.reset();
  log_(why + "; going on without it");
  std::lock_guard lock(mu_);
  available_ = false;
  runway_.reset();  // a forecast that is no longer kept up to date is none
  items_.clear();
  done_.notify_all();
}

void Recorder::Run() {
  {
    std::string notice, error;
    db_ = UsageDb::Open(path_, UsageDb::Mode::ReadWrite, notice, error);
    if (!notice.empty()) log_(notice);
    if (!db_) GiveUp(error);
  }
  for (;;) {
    std::deque<Item> batch;
    bool stopping = false;
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, kCollectEvery, [&] { return stop_ || !items_.empty(); });
      batch.swap(items_);
      stopping = stop_;
    }
    for (Item& it : batch) {
      if (!failed_) Handle(it);
      if (it.kind == Item::Kind::Flush) {
        std::lock_guard lock(mu_);
        doneTicket_ = it.ticket;
        done_.notify_all();
      }
    }
    if (stopping) {
      if (!failed_) EndOpen(SessionEnd::ProgramExit, static_cast<std::int64_t>(std::time(nullptr)));
      std::lock_guard lock(mu_);
      doneTicket_ = nextTicket_;
      done_.notify_all();
      return;
    }
  }
}

void Recorder::Keep(const Reading& r) {
  if (!session_ || failed_) return;
  if (!db_->AddSample(*session_, r)) {
    GiveUp("cannot write a sample: " + db_->LastError());
    return;
  }
  std::optional<Runway> runway;
  if (const auto account = db_->FindAccount(server_, login_))
    runway = MakeReport(*db_, account, LocalDay(r.time), 1).runway;
  std::lock_guard lock(mu_);
  runway_ = runway;
}

void Recorder::EndOpen(SessionEnd how, std::int64_t time) {
  if (!session_) return;
  if (pending_) Keep(*pending_);
  pending_.reset();
  if (failed_) return;
  if (!db_->EndSession(*session_, time, how)) GiveUp("cannot end a session: " + db_->LastError());
  lastEnded_ = session_;
  session_.reset();
  gate_.Reset();
}

void Recorder::Handle(Item& it) {
  switch (it.kind) {
    case Item::Kind::KeepAlive: {
      if (session_ && (it.server != server_ || it.login != login_)) EndOpen(SessionEnd::Closed, it.reading.time);
      if (failed_) return;
      if (!session_) {
        const auto id = db_->BeginSession(it.server, it.login, it.reading.time);
        if (!id) {
          GiveUp("cannot start a session: " + db_->LastError());
          return;
        }
        session_ = id;
        server_ = it.server;
        login_ = it.login;
        gate_.Reset();
      }
      // Old samples go once a day: when a session starts, and during one
      // that lasts for days.
      if (it.reading.time - lastPrune_ >= 86400 || it.reading.time < lastPrune_) {
        lastPrune_ = it.reading.time;
        db_->PruneSamples(it.reading.time);
      }
      if (gate_.Take(it.reading)) {
        pending_.reset();
        Keep(it.reading);
      } else {
        pending_ = std::move(it.reading);
      }
      break;
    }
    case Item::Kind::End:
      // An end with no session open is that of an attempt that never got a
      // keep-alive (a refused reconnect): a reason given after it is its
      // own, not that of the session before it.
      if (!session_) lastEnded_.reset();
      EndOpen(it.how, it.time);
      break;
    case Item::Kind::Amend:
      if (lastEnded_ && !db_->AmendEnd(*lastEnded_, it.how)) GiveUp("cannot amend a session: " + db_->LastError());
      break;
    case Item::Kind::Flush:
      break;
  }
}

}  // namespace zv::usage
