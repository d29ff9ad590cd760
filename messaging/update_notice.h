// Update notice test for server error texts. No Qt here.
#pragma once

#include <string>

namespace zv::messaging {

// The tag that marks a server error text as an update notice, compared byte
// for byte, letter case included.
inline constexpr char kUpdateNoticeTag[] = "UPD_NEED";

// When `text` begins with the tag, cuts it in place to what follows the
// first nine characters (the tag and one separator, whatever it is) and
// returns true; otherwise leaves it unchanged and returns false.
bool IsUpdateNotice(std::string& text);

}  // namespace zv::messaging
