# Static build for 64-bit PCs (x86-64), made like the router builds: the
# zelvaro-cli package for amd64 and the size measurements use it.
set(ZV_CROSS_TRIPLE x86_64-linux-gnu)
set(ZV_CROSS_PROCESSOR x86_64)
set(ZV_CROSS_QEMU "")
set(ZV_CROSS_DEB_ARCH amd64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
