# 64-bit Windows, with Debian's mingw-w64 cross compiler (package
# g++-mingw-w64-x86-64-posix: the POSIX thread model, for std::thread).
# The programs are linked statically, so each .exe runs alone on Windows,
# and the tests run under wine (packages wine, wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Headers and libraries for Windows only: the mingw-w64 tree, and a prefix
# for the libraries built for Windows (KissFFT and libarchive, from Debian's
# source packages, by .ci/cross.sh windows)
# with the architecture-independent ones staged into it (nlohmann-json:
# its Debian package lies in /usr/include with the build machine's C
# headers, which must not be searched for Windows).
set(WINDOWS_DEPS_PREFIX ${CMAKE_BINARY_DIR}/deps CACHE PATH "Prefix of the libraries built for Windows")
# The checks CMake compiles in scratch projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WINDOWS_DEPS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${WINDOWS_DEPS_PREFIX}/lib/pkgconfig:${WINDOWS_DEPS_PREFIX}/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests run under wine in a wine prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
