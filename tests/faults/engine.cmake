zorvil_add_test(NAME faults_engine_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineFaultTest.cpp
                LIBS zorvil_db zorvil_locks Qt6::Test LABELS faults TIMEOUT 180)
target_include_directories(faults_engine_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/db)
