zorvil_add_test(NAME faults_standin_wire_test LABELS faults TIMEOUT 120
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/StandinFaultWireTest.cpp ${PROJECT_SOURCE_DIR}/tests/standin/ClientProcess.cpp
                LIBS Qt6::Core)
target_include_directories(faults_standin_wire_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/standin)
target_compile_definitions(faults_standin_wire_test PRIVATE FAULT_WIRE_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/fault_wire.py")
