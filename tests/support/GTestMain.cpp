// The main of every GoogleTest executable. ctest counts an exit status of 0 as passed, so a run in
// which every test that ran skipped (a client that is not installed here) would read as passed;
// such a run exits with the status that ctest is told means skipped (SKIP_RETURN_CODE). A failure
// anywhere still exits with gtest's own status, so it can never read as a skip.

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (status == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return ZORVIL_SKIP_RETURN_CODE;
    return status;
}
