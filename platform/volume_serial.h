// The serial number of the volume that holds the current directory: the disk
// key of a saved password bound to the disk.
#pragma once

#include <cstdint>

namespace zv::platform {

class VolumeSerialSource {
 public:
  virtual ~VolumeSerialSource() = default;
  virtual std::uint32_t Serial() = 0;
};

// The low 32 bits of statvfs(".").f_fsid; on Windows the serial number
// GetVolumeInformationW gives for the current directory's volume. 0 when the
// call fails.
std::uint32_t CurrentDirVolumeSerial();

class CurrentDirVolumeSerialSource final : public VolumeSerialSource {
 public:
  std::uint32_t Serial() override { return CurrentDirVolumeSerial(); }
};

}  // namespace zv::platform
