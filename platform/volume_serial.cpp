#include "platform/volume_serial.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

namespace zv::platform {

#ifdef _WIN32
std::uint32_t CurrentDirVolumeSerial() {
  // No root path: the volume of the current directory. Only the serial
  // number is asked for.
  DWORD serial = 0;
  if (!::GetVolumeInformationW(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return 0;
  return serial;
}
#else
std::uint32_t CurrentDirVolumeSerial() {
  struct statvfs st {};
  if (::statvfs(".", &st) != 0) return 0;
  return static_cast<std::uint32_t>(st.f_fsid & 0xFFFFFFFFu);
}
#endif

}  // namespace zv::platform
