# scripts/debian-archive picks, from apt's view of the package sources, the Debian archive that
# serves a suite, and none when there is none.
cmake_minimum_required(VERSION 3.25)
foreach(case
        "bookworm|http://mirror.example.net/debian"
        "bookworm-security|http://security.example.net/debian-security"
        "bookworm-backports|http://backports.example.net/debian"
        "trixie|")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 suite)
    list(GET case 1 expected)
    execute_process(COMMAND "${SCRIPT}" "${suite}" INPUT_FILE "${POLICY}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE uri OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT uri STREQUAL expected)
        message(FATAL_ERROR "${suite}: '${uri}', expected '${expected}'")
    endif()
    if(expected STREQUAL "" AND result EQUAL 0)
        message(FATAL_ERROR "${suite}: succeeded without an archive")
    endif()
    if(NOT expected STREQUAL "" AND NOT result EQUAL 0)
        message(FATAL_ERROR "${suite}: failed (${result})")
    endif()
endforeach()
