// The renderer's start-up registrations, made before every test of an executable that includes
// this header, as the program's assembly makes them.
#pragma once

#include "gr/grdevice.h"

#include <gtest/gtest.h>

class GrRegistrations : public testing::Environment {
  public:
    void SetUp() override { GrRegister(); }
};
inline testing::Environment* const g_grRegistrations =
    testing::AddGlobalTestEnvironment(new GrRegistrations);
