# Read by ctest when it starts, through each split test's include file (zorvil_add_test ... EACH):
# lists the cases of the built executable zorvil_case_exe and adds one ctest test per case, their
# names in zorvil_cases. The list is kept in zorvil_case_list and made again when the executable is
# newer. An executable that is not built, or that cannot list its cases, becomes one test that runs
# it whole, so its failure shows where it belongs instead of its cases vanishing.

set(zorvil_cases "")
if(NOT EXISTS "${zorvil_case_exe}")
  add_test("${zorvil_case_test}" "${zorvil_case_exe}")
  set(zorvil_cases "${zorvil_case_test}")
  return()
endif()

if("${zorvil_case_exe}" IS_NEWER_THAN "${zorvil_case_list}")
  if(zorvil_case_kind STREQUAL "QT")
    set(listing -datatags)
  else()
    set(listing --gtest_list_tests)
  endif()
  # Listing runs no test; the leak check at its exit would only see the platform's start-up.
  execute_process(
    COMMAND "${zorvil_case_cmake}" -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            "${zorvil_case_exe}" ${listing}
    OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_QUIET TIMEOUT 60)
  set(cases "")
  if(status EQUAL 0)
    string(REPLACE ";" "\\;" listed "${listed}")
    string(REPLACE "\n" ";" listed "${listed}")
    set(suite "")
    foreach(line IN LISTS listed)
      if(line STREQUAL "")
        continue()
      endif()
      if(zorvil_case_kind STREQUAL "QT")
        # "Class function" or "Class function row text"
        if(NOT line MATCHES "^[^ ]+ ([^ ]+)( (.*))?$")
          set(status "unreadable line: ${line}")
          break()
        endif()
        if(zorvil_case_each STREQUAL "ROW" AND NOT "${CMAKE_MATCH_3}" STREQUAL "")
          set(case "${CMAKE_MATCH_1}:${CMAKE_MATCH_3}")
        else()
          set(case "${CMAKE_MATCH_1}")
        endif()
      # A parameterised test's lines end in a comment: "  # GetParam() = ...".
      elseif(line MATCHES "^([^ ]+)\\.(  #.*)?$")
        set(suite "${CMAKE_MATCH_1}")
        continue()
      elseif(line MATCHES "^  ([^ ]+)(  #.*)?$")
        set(case "${suite}.${CMAKE_MATCH_1}")
      else()
        set(status "unreadable line: ${line}")
        break()
      endif()
      # A case name goes into ctest's lists as it is; these characters would cut it.
      if(case MATCHES "[][;]")
        set(status "a case name ctest cannot hold: ${case}")
        break()
      endif()
      list(APPEND cases "${case}")
    endforeach()
    list(REMOVE_DUPLICATES cases)
  endif()
  if(NOT status EQUAL 0 OR cases STREQUAL "")
    # Not cached: the next ctest tries again.
    message(WARNING "${zorvil_case_test}: could not list its cases (${status}); it runs whole")
    add_test("${zorvil_case_test}" "${zorvil_case_exe}")
    set(zorvil_cases "${zorvil_case_test}")
    return()
  endif()
  list(JOIN cases "\n" text)
  file(WRITE "${zorvil_case_list}" "${text}\n")
endif()

file(STRINGS "${zorvil_case_list}" cases)
foreach(case IN LISTS cases)
  if(zorvil_case_kind STREQUAL "QT")
    set(argument "${case}")
  else()
    set(argument "--gtest_filter=${case}")
  endif()
  add_test("${zorvil_case_test}.${case}" "${zorvil_case_exe}" "${argument}")
  list(APPEND zorvil_cases "${zorvil_case_test}.${case}")
endforeach()
