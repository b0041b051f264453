# Installs the build into a staging root with the prefix /usr and checks that the program, its
# desktop entry, metainfo and icons land where Linux desktops and software centres look for them.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

file(REMOVE_RECURSE "${STAGING}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${STAGING}"
                        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(root "${STAGING}/usr")
foreach(expected IN LISTS INSTALLED_FILES)
    if(NOT EXISTS "${root}/${expected}")
        message(FATAL_ERROR "not installed: ${expected}")
    endif()
endforeach()

# An icon in a size folder of the wrong size is scaled again by the desktop, or skipped.
set(icon_name veltria-heic-converter)
foreach(side IN LISTS ICON_SIZES)
    set(icon "${root}/share/icons/hicolor/${side}x${side}/apps/${icon_name}.png")
    file(READ "${icon}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    string(SUBSTRING "${header}" 24 8 chunk)
    string(SUBSTRING "${header}" 32 8 width)
    string(SUBSTRING "${header}" 40 8 height)
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT chunk STREQUAL "49484452")
        message(FATAL_ERROR "not a PNG image: ${icon}")
    endif()
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    if(NOT width EQUAL side OR NOT height EQUAL side)
        message(FATAL_ERROR "${icon} is ${width}x${height} pixels")
    endif()
endforeach()

# The desktop entry starts an installed program and names the installed icon.
file(STRINGS "${root}/share/applications/${APP_ID}.desktop" exec REGEX "^Exec=")
file(STRINGS "${root}/share/applications/${APP_ID}.desktop" icon REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec}")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
if(NOT EXISTS "${root}/bin/${program}")
    message(FATAL_ERROR "the desktop entry starts ${program}, which is not installed")
endif()
if(NOT icon STREQUAL icon_name)
    message(FATAL_ERROR "the desktop entry names the icon ${icon}, but ${icon_name} is installed")
endif()

# The metainfo's launchable names the installed desktop entry, and both are valid together.
execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${STAGING}"
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate-tree failed:\n${report}")
endif()
