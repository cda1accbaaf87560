# Tests of the stand-in's SQL side through Engine's public API (the TDS side has its own, with real clients).
foreach(part LockStatement Translation Sessions Scenario Concurrency)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/Engine${part}Test.cpp)
    zorvil_add_test(NAME standin_engine_${part} SOURCES ${CMAKE_CURRENT_LIST_DIR}/Engine${part}Test.cpp
                    LIBS zorvil_standin zorvil_locks LABELS standin)
    target_compile_definitions(standin_engine_${part} PRIVATE ZORVIL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endif()
endforeach()
