# The Windows packages, made by `cpack` in the build folder from what `cmake --install` installs:
# an installer (NSIS) and a portable .zip of the same folder. Included by packaging/cpack.cmake.
#
# The installer puts the programs, the DLLs and Qt's plugins into Program Files (the user's own
# folder for an install without administrator rights), makes a Start menu entry and an
# uninstaller, and registers the program with Explorer (explorer.nsh.in). /S installs and
# uninstalls without a window.

set(CPACK_GENERATOR NSIS ZIP)
set(VELTRIA_PROGRAM veltria-heic-converter)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Veltria HEIC Converter")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Veltria HEIC Converter")

include(GNUInstallDirs)

# A 64-bit installer (the Target in CPACK_NSIS_DEFINES below), as the program is: it installs into
# the 64-bit Program Files and writes the 64-bit registry without redirection.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Veltria HEIC Converter")
set(CPACK_NSIS_DISPLAY_NAME "Veltria HEIC Converter")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ${CMAKE_INSTALL_BINDIR})
set(CPACK_PACKAGE_EXECUTABLES ${VELTRIA_PROGRAM} "Veltria HEIC Converter")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\${VELTRIA_PROGRAM}.exe")
set(CPACK_NSIS_MUI_ICON ${VELTRIA_ICON_ICO})
set(CPACK_NSIS_MUI_UNIICON ${VELTRIA_ICON_ICO})
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_URL_INFO_ABOUT ${PROJECT_HOMEPAGE_URL})
set(CPACK_NSIS_CONTACT "packages@veltria.example")
# Installing over an earlier version removes it first, so no file of it is left behind.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# No licence to accept: the program's notices are installed with it.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)

# Explorer's "Open with" and "Convert to JPEG" for these extensions, written after the files and
# removed before them.
set(VELTRIA_PROGID "Veltria.HeicConverter.Photo")
set(VELTRIA_VERB "VeltriaConvertToJpeg")
set(VELTRIA_REGISTER_EXTENSIONS "")
set(VELTRIA_UNREGISTER_EXTENSIONS "")
foreach(extension IN ITEMS .heic .heif .hif)
    string(APPEND VELTRIA_REGISTER_EXTENSIONS
           "  !insertmacro VeltriaRegisterExtension ${extension}\n")
    string(APPEND VELTRIA_UNREGISTER_EXTENSIONS
           "  !insertmacro VeltriaUnregisterExtension ${extension}\n")
endforeach()
set(explorer_nsh ${CMAKE_BINARY_DIR}/packaging/windows/explorer.nsh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/explorer.nsh.in ${explorer_nsh} @ONLY)
# NSIS's single quotes: CPack passes double quotes on only when escaped twice.
set(CPACK_NSIS_DEFINES "Target amd64-unicode\n!include '${explorer_nsh}'")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!insertmacro VeltriaRegister")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!insertmacro VeltriaUnregister")
