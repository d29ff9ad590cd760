# Shared part of the toolchain files for the router builds: Debian's cross
# compilers (g++-<triple>), the target's libraries under /usr/<triple>, and
# qemu-user to run the target's programs (tests, GoogleTest's test listing).
# The including file sets ZV_CROSS_TRIPLE, ZV_CROSS_PROCESSOR, ZV_CROSS_QEMU
# (empty for a static build for this machine itself) and ZV_CROSS_DEB_ARCH.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZV_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${ZV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZV_CROSS_TRIPLE}-g++)

if(IS_DIRECTORY /usr/${ZV_CROSS_TRIPLE})
  set(CMAKE_FIND_ROOT_PATH /usr/${ZV_CROSS_TRIPLE})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()

# pkg-config looks among the target's libraries only.
if(ZV_CROSS_QEMU)
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZV_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
endif()

# A static build links only libraries that come as static archives; Debian
# ships some (libsystemd among them) as shared objects alone, so targets test
# ZV_STATIC to do without them.
set(ZV_STATIC ON)

# qemu-<arch>-static is called by name, never through binfmt, which a CI
# machine may lack. The programs are static, so no -L sysroot is needed.
if(ZV_CROSS_QEMU)
  find_program(ZV_CROSS_EMULATOR ${ZV_CROSS_QEMU} PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
  if(ZV_CROSS_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZV_CROSS_EMULATOR})
  endif()
endif()

# Routers get one self-contained file per program: statically linked,
# unused sections dropped and stripped at link time, so that the build
# directory holds what ships and what is measured.
# ZV_BUILTIN_CODEPAGES: the code-page conversions use their built-in tables
# and never iconv, whose modules a static program cannot load safely.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections -DZV_BUILTIN_CODEPAGES")
# g++ 12 on 32-bit targets reports a false -Wrestrict overlap inside
# libstdc++'s operator+(const char*, std::string&&) at -O2 (GCC bug 105651,
# fixed in g++ 13); it fires on plain string concatenation.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-restrict")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s -Wl,--gc-sections")

# The Debian architecture of the target, for the zelvaro-cli package
# (cmake/CliPackage.cmake).
set(ZV_DEB_ARCH ${ZV_CROSS_DEB_ARCH})
