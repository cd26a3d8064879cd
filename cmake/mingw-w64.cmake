# Toolchain for the Windows x86-64 build with Debian's mingw-w64 (see README, "Windows build"):
#   prefix=$(scripts/windows-deps.sh)
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVH_WINDOWS_DEPS=$prefix
# The -posix drivers (std::thread and std::mutex need the winpthreads thread model), a fully
# static runtime (libgcc, libstdc++, winpthreads: the executables need no DLL beside them), the
# libraries from VH_WINDOWS_DEPS, and wine to run what was built (the tests, test discovery).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VH_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VH_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VH_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VH_MINGW_HOST}-windres)

# The dependency prefix, also seen by the try_compile projects CMake configures on its own.
if(NOT VH_WINDOWS_DEPS AND DEFINED ENV{VH_WINDOWS_DEPS})
  set(VH_WINDOWS_DEPS $ENV{VH_WINDOWS_DEPS})
endif()
if(NOT VH_WINDOWS_DEPS)
  message(FATAL_ERROR "VH_WINDOWS_DEPS is not set: build the libraries with scripts/windows-deps.sh "
                      "and pass the prefix it prints")
endif()
set(ENV{VH_WINDOWS_DEPS} ${VH_WINDOWS_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VH_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${VH_WINDOWS_DEPS} /usr/${VH_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the prefix's files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${VH_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Static libraries only (zlib's package also has an import library, which would need its DLL).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_ROOT_DIR ${VH_WINDOWS_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# What the static libraries need from Windows: sockets, certificates and CNG (libcurl,
# libcrypto; the known-folder ids of platform/ are in uuid).
set(CMAKE_CXX_STANDARD_LIBRARIES "-lws2_32 -lcrypt32 -lbcrypt -ladvapi32 -luser32 -luuid")
set(CMAKE_C_STANDARD_LIBRARIES "-lws2_32 -lcrypt32 -lbcrypt -ladvapi32 -luser32")

find_program(VH_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VH_WINE})
