// MsgDb: the message store. One file per shown server message in the
// directory "messages" below the current directory. No Qt here.
//
// File names: "msg_" + send time (ten characters) + "_" + tick count, e.g.
// msg_1165000000_5230078. The ten-character time field makes the byte order
// of the names the order of the send times; the tick count (milliseconds,
// a 32-bit counter printed as a signed number) only keeps names unique.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zv::messaging {

struct MsgRecord {
  std::string Text;          // Windows-1251 bytes, no NUL
  std::int32_t SendTime = 0; // seconds since 1970 UTC
};

// Source of the tick count in message file names: a millisecond counter that
// wraps at 32 bits. The default is the program's tick (platform/tick_count.h).
using TickSource = std::function<std::uint32_t()>;

class MsgDb {
 public:
  // How many messages survive a purge, how many names a purge considers,
  // how many names the history window lists.
  static constexpr std::size_t kKeepMessages = 200;
  static constexpr unsigned kPurgeListLimit = 10000;
  static constexpr unsigned kHistoryListLimit = 2000;
  // A path ("messages/" + name) must fit a 100-byte buffer with its NUL.
  static constexpr std::size_t kMaxPathLength = 99;

  MsgDb();
  explicit MsgDb(TickSource tick);

  // Stores one message; 0 on success, -1 on failure (LastError says why).
  int AddMsg(const MsgRecord& record);
  // Reads the message in file `name` (a bare name from ListMsgs). The send
  // time is taken from the name into record.SendTime as soon as it parses,
  // even when the file then cannot be read; Text is set only on success.
  int ReadMsg(const std::string& name, MsgRecord& record);
  // Fills `names` with the bare names of message files in directory order
  // (unsorted), at most `limit` of them.
  int ListMsgs(std::vector<std::string>& names, unsigned limit);
  // Deletes all but the kKeepMessages newest message files.
  int PurgeMsgs();
  // Reads the ten characters after "msg_" as a signed 32-bit number.
  static int ParseMsgTime(const std::string& name, std::int32_t& value);
  const std::string& LastError() const { return lastError_; }

  // The ten-character time field of a file name for `sendTime`. Times whose
  // decimal form is shorter are zero-padded (0 -> "0000000000",
  // -5 -> "-000000005"); times below -999999999 cannot be written in ten
  // characters and are stored as -999999999.
  static std::string TimeField(std::int32_t sendTime);
  // True when `name` has the form of a message file name: "msg_", ten
  // characters, "_", anything. The time field is not checked here.
  static bool MatchesNamePattern(const std::string& name);
  // The store's ordering of names: bytes compared as unsigned, a proper
  // prefix first. Ascending order is oldest first.
  static bool NameLess(const std::string& a, const std::string& b);
  // The default tick source: the program's millisecond tick, time asleep included.
  static std::uint32_t SystemTick();

 private:
  std::string lastError_;
  TickSource tick_;
};

}  // namespace zv::messaging
