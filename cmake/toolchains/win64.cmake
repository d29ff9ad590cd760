# Windows build of the Qt-free core and zelvaro-cli with Debian's MinGW-w64
# compiler (package g++-mingw-w64-x86-64-posix: the POSIX thread model, which
# std::thread and std::mutex need). Programs and tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZV_WIN_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZV_WIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZV_WIN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZV_WIN_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZV_WIN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libraries that come only as DLLs: targets test ZV_STATIC.
set(ZV_STATIC ON)

# Wine runs the test programs. GoogleTest's test listing runs when CTest
# starts, not after each link, so that building needs no Wine prefix and the
# listing happens in the prefix the test run makes fresh.
find_program(ZV_WINE wine PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(ZV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZV_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Windows 7 API level; the W (UTF-16) calls are named explicitly, so UNICODE
# is not needed. One self-contained .exe per program: libgcc, libstdc++ and
# winpthread linked in statically, unused sections dropped, stripped.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections -D_WIN32_WINNT=0x0601 -DWIN32_LEAN_AND_MEAN -DNOMINMAX")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -DZV_BUILTIN_CODEPAGES")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections")

# pkg-config looks among the target's libraries only (there are none: the
# host's libsystemd must not be taken for a Windows one).
set(ENV{PKG_CONFIG_LIBDIR} /usr/${ZV_WIN_TRIPLE}/lib/pkgconfig)
