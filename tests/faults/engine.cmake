zorvil_add_test(NAME faults_engine_test LABELS faults TIMEOUT 180
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineFaultTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StalledClientTest.cpp
                LIBS zorvil_db zorvil_locks Qt6::Test)
target_include_directories(faults_engine_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/db)
