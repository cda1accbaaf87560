# The main window, the Setup window, connecting, the keys, the close path and the kill: real widgets
# on the offscreen platform against a stand-in inside the test process.
zorvil_add_test(NAME WindowTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/WindowTestSupport.h LIBS zorvil_ui)
zorvil_add_test(NAME KillTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/KillTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/WindowTestSupport.h LIBS zorvil_ui)
