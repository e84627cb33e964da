# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers, against the static libraries that
# scripts/windows-build puts in its prefix (build/windows-deps/prefix beside this file's folder, or the
# folder named by QV_WINDOWS_PREFIX). Programs are linked statically: one .exe with no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX thread model: the win32 one has no std::thread or std::mutex in GCC 12.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

if(NOT QV_WINDOWS_PREFIX)
  if(DEFINED ENV{QV_WINDOWS_PREFIX})
    set(QV_WINDOWS_PREFIX "$ENV{QV_WINDOWS_PREFIX}")
  else()
    get_filename_component(QV_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" ABSOLUTE)
  endif()
endif()
# try_compile projects read this file again and must find the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_WINDOWS_PREFIX)

# Libraries, headers and packages come from the prefix and the MinGW runtime only, never from the
# build machine's /usr; programs run at build time (code generators) are the build machine's.
set(CMAKE_FIND_ROOT_PATH "${QV_WINDOWS_PREFIX}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the prefix's modules alone: a Linux .pc would hand the link Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${QV_WINDOWS_PREFIX}/lib/pkgconfig:${QV_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The prefix holds static libraries only; the modules that can tell add their system libraries for it.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs built here run through wine (gtest_discover_tests and add_test use this), in a wine
# prefix of the build's own, quietly.
find_program(QV_WINE wine)
if(QV_WINE AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" WINEDEBUG=-all "${QV_WINE}")
endif()
