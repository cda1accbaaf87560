# Tests of the lock grid, the About box and the system information behind it.
zorvil_add_test(NAME SystemInfoTest SOURCES SystemInfoTest.cpp LIBS zorvil_ui)
zorvil_add_test(NAME AboutBoxTest SOURCES AboutBoxTest.cpp LIBS zorvil_ui QT)
zorvil_add_test(NAME GridTest SOURCES GridTest.cpp LIBS zorvil_ui QT)
