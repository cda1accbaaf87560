# Tests of the stand-in's TDS side through real clients: python-tds, FreeTDS's tsql, and isql over
# the FreeTDS ODBC driver.
set(ZORVIL_TDS_TEST_SUPPORT ${CMAKE_CURRENT_LIST_DIR}/ClientProcess.cpp ${CMAKE_CURRENT_LIST_DIR}/LockFixture.cpp)
foreach(client Pytds Tsql Isql Rpc Server)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/Tds${client}Test.cpp)
    zorvil_add_test(NAME standin_tds_${client} SOURCES ${CMAKE_CURRENT_LIST_DIR}/Tds${client}Test.cpp
                    ${ZORVIL_TDS_TEST_SUPPORT} LIBS zorvil_locks LABELS standin)
    target_compile_definitions(standin_tds_${client} PRIVATE STANDIN_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  endif()
endforeach()
