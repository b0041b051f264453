# Packages what `cmake --install` installs. In the build folder, `cpack -G DEB` makes
# veltria-heic-converter_<version>_<arch>.deb.

set(CPACK_PACKAGE_NAME veltria-heic-converter)
set(CPACK_PACKAGE_VENDOR "Veltria Software")
set(CPACK_PACKAGE_CONTACT "Veltria Software <packages@veltria.example>")
set(CPACK_PACKAGE_DESCRIPTION
    "Turns the HEIC/HEIF photos that most phone cameras save into JPEG files
that can be shared anywhere. Each JPEG is written beside its original, keeps
the photo's EXIF data and colour profile, and never replaces an existing file.")
# Symbols are stripped from the installed program; the build keeps them.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps. Added to them is what it loads
# while running: libheif 1.19 (older ones cannot open recent iPhone photos) with libde265's
# HEVC decoder, which every photo can fall back to (ffmpeg's, faster for 8-bit photos, refuses
# deeper ones), Qt's extra image readers for photos in other formats, and the fonts its windows
# are drawn with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libheif1 (>= 1.19), libheif-plugin-libde265, qt6-image-formats-plugins, fonts-liberation2, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libheif-plugin-ffmpegdec)
# Nautilus and Caja read the package's "Convert to JPEG" entry only through these; Dolphin,
# Nemo and Thunar read theirs themselves.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus, caja-actions")

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/cpack.cmake)
endif()

include(CPack)
