# Installs the build into a staging prefix and checks that the program, with its conversion
# helper beside it, its desktop entry and its icon land where Linux desktops look for them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(expected
        bin/veltria-heic-converter
        bin/veltria-convert-helper
        share/applications/veltria-heic-converter.desktop
        share/icons/hicolor/48x48/apps/veltria-heic-converter.png)
    if(NOT EXISTS "${PREFIX}/${expected}")
        message(FATAL_ERROR "not installed: ${expected}")
    endif()
endforeach()
