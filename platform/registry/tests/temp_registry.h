// A registry database of the test's own, in a temporary folder removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "registry/testing.h"

class TempRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.emplace("registry-test");
        ASSERT_TRUE(registry_->ok());
        dir_ = registry_->dir();
    }
    void TearDown() override { registry_.reset(); }
    const std::string& dir() const { return dir_; }
    const std::string& db() const { return registry_->db(); }

  private:
    std::optional<registry::testing::TempRegistry> registry_;
    std::string dir_;
};
