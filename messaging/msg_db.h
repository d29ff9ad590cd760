// MsgDb: the message store. One file per shown server message in the
// directory "messages" below the current directory. No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::messaging {

struct MsgRecord {
  std::string Text;          // Windows-1251 bytes, no NUL
  std::int32_t SendTime = 0; // seconds since 1970 UTC
};

class MsgDb {
 public:
  int AddMsg(const MsgRecord& record);
  int ReadMsg(const std::string& name, MsgRecord& record);
  int ListMsgs(std::vector<std::string>& names, unsigned limit);
  int PurgeMsgs();
  static int ParseMsgTime(const std::string& name, std::int32_t& value);
  const std::string& LastError() const { return lastError_; }

 private:
  std::string lastError_;
};

}  // namespace zv::messaging
