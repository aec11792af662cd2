/*
 * Passes once tvadb_internal.h compiles beside gtest; nothing is checked at run time.
 */
#include <gtest/gtest.h>
#include "tvadb_internal.h"
TEST(Smoke, Builds) { SUCCEED(); }
