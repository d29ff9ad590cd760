# Cross build for 64-bit ARM (Raspberry Pi 3/4/5, most current routers).
set(ZV_CROSS_TRIPLE aarch64-linux-gnu)
set(ZV_CROSS_PROCESSOR aarch64)
set(ZV_CROSS_QEMU qemu-aarch64-static)
set(ZV_CROSS_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
