# Cross build for big-endian 32-bit MIPS (many older routers).
set(ZV_CROSS_TRIPLE mips-linux-gnu)
set(ZV_CROSS_PROCESSOR mips)
set(ZV_CROSS_QEMU qemu-mips-static)
set(ZV_CROSS_DEB_ARCH mips)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
