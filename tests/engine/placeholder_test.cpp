/*
 * Builds against the engine's records header and pins the default mode at 1.
 */
#include "engine/ExchangeRecords.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { vesk::EngineSettings s; EXPECT_EQ(s.mode, 1); }
