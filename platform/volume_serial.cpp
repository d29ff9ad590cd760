#include "platform/volume_serial.h"

#include <sys/statvfs.h>

namespace zv::platform {

std::uint32_t CurrentDirVolumeSerial() {
  struct statvfs st {};
  if (::statvfs(".", &st) != 0) return 0;
  return static_cast<std::uint32_t>(st.f_fsid & 0xFFFFFFFFu);
}

}  // namespace zv::platform
