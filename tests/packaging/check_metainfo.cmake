# The metainfo and the Debian changelog describe the version being built, and every screenshot
# the metainfo names is one of the pictures in docs/, which the web site publishes.
cmake_minimum_required(VERSION 3.25)
file(READ "${METAINFO}" metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\"")
    message(FATAL_ERROR "${METAINFO} has no release entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "the metainfo's newest release is ${CMAKE_MATCH_1}, the project's "
                        "version ${VERSION}: add a release entry")
endif()

file(STRINGS "${CHANGELOG}" top LIMIT_COUNT 1)
if(NOT top MATCHES "^veltria-heic-converter \\(([^)]+)\\)")
    message(FATAL_ERROR "${CHANGELOG} does not start with an entry: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "the changelog's newest entry is ${CMAKE_MATCH_1}, the project's "
                        "version ${VERSION}: add an entry")
endif()

string(REGEX MATCHALL "<image[^>]*>[^<]+</image>" images "${metainfo}")
if(NOT images)
    message(FATAL_ERROR "${METAINFO} has no screenshot")
endif()
foreach(image IN LISTS images)
    string(REGEX REPLACE "<image[^>]*>([^<]+)</image>" "\\1" url "${image}")
    cmake_path(GET url FILENAME name)
    if(NOT EXISTS "${DOCS_DIR}/${name}")
        message(FATAL_ERROR "the screenshot ${url} is not one of the pictures in docs/")
    endif()
endforeach()
