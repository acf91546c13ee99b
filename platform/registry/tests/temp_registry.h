// A registry database of the test's own, in a temporary folder removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "registry/registry.h"

class TempRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/registry-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        db_ = dir_ + "/registry.db";
        setenv("PLATFORM_REGISTRY", db_.c_str(), 1);
    }
    void TearDown() override {
        registry::CloseThreadRegistry();
        unsetenv("PLATFORM_REGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    const std::string& db() const { return db_; }

  private:
    std::string dir_;
    std::string db_;
};
