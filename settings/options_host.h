// What the settings dialog may do to the program besides editing the settings
// record: the protocol client's address, socket and reconnect switch, and the
// width of the statistics grid's value columns. The main window implements
// it; tests record the calls. No Qt here.
#pragma once

#include <cstdint>

namespace zv::settings {

class OptionsHost {
 public:
  virtual ~OptionsHost() = default;
  // The server address (network byte order, as inet_addr gives it) and port.
  virtual void SetServer(std::uint32_t addressNetworkOrder, std::uint16_t port) = 0;
  // Closes the UDP socket and opens it again for the new address and port;
  // false when that fails. The host then owes the user the bind-failure box
  // and the end of the program, as at start-up; the dialog still takes the
  // rest of the OK, so the settings are saved as the user left them.
  virtual bool Rebind() = 0;
  virtual void SetReconnect(bool flag) = 0;
  // Columns 1 and 2 of the statistics grid.
  virtual void SetStatColumnWidths(int width) = 0;
};

}  // namespace zv::settings
