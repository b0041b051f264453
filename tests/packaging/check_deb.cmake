# Makes the Debian package from the build and checks its name, control fields and contents,
# that apt could install it here, and that lintian finds no error or warning in it (but the
# missing manual page).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed (${result}):\n${output}\n${errors}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${OUT_DIR}")
run("${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${OUT_DIR}")
run(dpkg --print-architecture)
set(deb "${OUT_DIR}/veltria-heic-converter_${VERSION}_${output}.deb")
if(NOT EXISTS "${deb}")
    message(FATAL_ERROR "cpack made no ${deb}")
endif()

foreach(field_value "Package=veltria-heic-converter" "Version=${VERSION}" "Section=graphics")
    string(REPLACE "=" ";" pair "${field_value}")
    list(GET pair 0 field)
    list(GET pair 1 expected)
    run(dpkg-deb --field "${deb}" ${field})
    if(NOT output STREQUAL expected)
        message(FATAL_ERROR "${field}: '${output}', expected '${expected}'")
    endif()
endforeach()
run(dpkg-deb --field "${deb}" Maintainer)
if(NOT output MATCHES "^[^<]+ <[^@>]+@[^>]+>$")
    message(FATAL_ERROR "Maintainer is not a name and an address: '${output}'")
endif()

# What the program loads while running, and (proving dpkg-shlibdeps ran) the libraries it links.
run(dpkg-deb --field "${deb}" Depends)
string(REPLACE ", " ";" depends "${output}")
foreach(relation "libheif1 (>= 1.19)" libheif-plugin-libde265 qt6-image-formats-plugins
                 fonts-liberation2 fonts-noto-color-emoji)
    if(NOT relation IN_LIST depends)
        message(FATAL_ERROR "Depends lacks '${relation}': ${output}")
    endif()
endforeach()
foreach(linked libqt6widgets6 libjpeg62-turbo libpixman-1-0)
    if(NOT output MATCHES "(^|, )${linked} \\(>= ")
        message(FATAL_ERROR "Depends lacks the linked library ${linked}: ${output}")
    endif()
endforeach()
run(dpkg-deb --field "${deb}" Recommends)
if(NOT output STREQUAL "libheif-plugin-ffmpegdec")
    message(FATAL_ERROR "Recommends: '${output}', expected the faster HEVC decoder")
endif()
# What lets Nautilus and Caja read the "Convert to JPEG" entry.
run(dpkg-deb --field "${deb}" Suggests)
if(NOT output STREQUAL "python3-nautilus, caja-actions")
    message(FATAL_ERROR "Suggests: '${output}', expected Nautilus's and Caja's extension hosts")
endif()

run(dpkg-deb --contents "${deb}")
foreach(expected IN LISTS INSTALLED_FILES)
    if(NOT output MATCHES " \\./usr/${expected}(\n|$)")
        message(FATAL_ERROR "the package lacks /usr/${expected}:\n${output}")
    endif()
endforeach()
# The system's Qt and libheif are used, never copies in the package.
if(output MATCHES "\\.so(\\.|\n|$)")
    message(FATAL_ERROR "the package carries a library:\n${output}")
endif()

# Every dependency exists in the apt sources and is installed here, as install-deps sees to.
run(apt-get install --simulate --no-install-recommends "${deb}")
string(REGEX MATCHALL "\nInst [^ ]+" installs "\n${output}")
list(REMOVE_ITEM installs "\nInst veltria-heic-converter")
if(installs)
    message(FATAL_ERROR "apt would install more than the package:\n${output}")
endif()

run("${LINTIAN}" --fail-on error,warning --suppress-tags no-manual-page "${deb}")
