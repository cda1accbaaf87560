# The fault modes of the stand-in met through the main window: real widgets on the offscreen platform,
# the real driver, python-tds as the independent reader of what the server sent.
zorvil_add_test(NAME WindowFaultTest QT LABELS faults
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowFaultTest.cpp ${PROJECT_SOURCE_DIR}/tests/ui/WindowTestSupport.h
                        ${PROJECT_SOURCE_DIR}/tests/standin/ClientProcess.cpp
                LIBS zorvil_ui)
target_include_directories(WindowFaultTest PRIVATE ${PROJECT_SOURCE_DIR}/tests/ui ${PROJECT_SOURCE_DIR}/tests/standin)
target_compile_definitions(WindowFaultTest PRIVATE
                           ZORVIL_PYTDS_DRIVER="${PROJECT_SOURCE_DIR}/tests/standin/pytds_driver.py")
