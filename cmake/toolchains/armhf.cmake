# Cross build for 32-bit ARM with hardware floating point (ARMv7).
set(ZV_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZV_CROSS_PROCESSOR arm)
set(ZV_CROSS_QEMU qemu-arm-static)
set(ZV_CROSS_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
# g++ notes on every std::vector of 64-bit pairs that their argument passing
# changed in GCC 7.1; nothing here is linked with code that old.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
