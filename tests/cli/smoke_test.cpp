/*
 * Checks that the test support reports a non-empty source directory.
 */
#include <gtest/gtest.h>
#include "test_support.h"

TEST(Smoke, SourceDirKnown) { EXPECT_FALSE(truss_test::sourceDir().empty()); }
