# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix-threads variant, which
# std::thread and std::mutex need) against the libraries that scripts/build-windows built into
# one prefix. That prefix comes as -DVELTRIA_WINDOWS_PREFIX=... or from the environment.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTRIA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTRIA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRIA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRIA_MINGW_TRIPLE}-windres)

# try_compile() reads this file again in a project of its own, which sees the environment only.
if(NOT VELTRIA_WINDOWS_PREFIX AND DEFINED ENV{VELTRIA_WINDOWS_PREFIX})
    set(VELTRIA_WINDOWS_PREFIX "$ENV{VELTRIA_WINDOWS_PREFIX}")
endif()
if(NOT VELTRIA_WINDOWS_PREFIX)
    message(FATAL_ERROR "Set VELTRIA_WINDOWS_PREFIX to the prefix that scripts/build-windows built.")
endif()
set(ENV{VELTRIA_WINDOWS_PREFIX} "${VELTRIA_WINDOWS_PREFIX}")

# Libraries, headers and CMake packages come from the prefix and MinGW's own sysroot only, never
# from the build machine; programs (moc, nasm, pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH "${VELTRIA_WINDOWS_PREFIX}" /usr/${VELTRIA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg_check_modules() sees the prefix's .pc files and none of the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${VELTRIA_WINDOWS_PREFIX}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Qt's tools (moc, rcc, uic) run on the build machine: Debian's Qt of the same version.
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# Windows programs built here (tests, generators) run under Wine, finding their DLLs in the
# prefix, where scripts/build-windows also puts MinGW's runtime DLLs. Debian's 64-bit Wine loader
# is not on PATH.
find_program(VELTRIA_WINE64 wine64 NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELTRIA_WINE64)
    execute_process(COMMAND dpkg -L wine64 OUTPUT_VARIABLE wine64_files ERROR_QUIET)
    string(REGEX MATCH "[^\n]*/wine64\n" wine64_loader "${wine64_files}")
    string(STRIP "${wine64_loader}" wine64_loader)
    if(wine64_loader)
        set(VELTRIA_WINE64 "${wine64_loader}" CACHE FILEPATH "Wine's 64-bit loader" FORCE)
    endif()
endif()
if(VELTRIA_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env "WINEPATH=${VELTRIA_WINDOWS_PREFIX}/bin"
                                      WINEDEBUG=-all ${VELTRIA_WINE64})
endif()
