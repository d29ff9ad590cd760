#include "messaging/update_notice.h"

#include <algorithm>
#include <cstring>

namespace zv::messaging {

bool IsUpdateNotice(std::string& text) {
  const std::size_t tagLength = std::strlen(kUpdateNoticeTag);
  if (text.size() < tagLength || text.compare(0, tagLength, kUpdateNoticeTag) != 0) return false;
  // The tag and the one separator after it are not shown.
  text.erase(0, std::min(text.size(), tagLength + 1));
  return true;
}

}  // namespace zv::messaging
