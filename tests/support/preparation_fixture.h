// A ready engine for the sample preparation's tests (RWavToTemp), with the
// engine's temporary files in a folder of this test process.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qpz::test {

class PreparationFixture : public ::testing::Test {
 protected:
  // `tag` names the test folders: TAG for the sources, TAG-tmp for the
  // engine's temporary files.
  explicit PreparationFixture(std::string tag) : tag_(std::move(tag)) {}
  void SetUp() override;
  void TearDown() override;

  std::string dir;  // the folder for the test's sources and outputs

 private:
  std::string tag_;
};

}  // namespace qpz::test
