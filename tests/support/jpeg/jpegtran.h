// jpegtran, the reference of the lossless transforms, run on a JPEG in
// memory; and the comparison of two JPEGs coefficient for coefficient.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/jpeg/jpeg_fixtures.h"

namespace jpegfix {

// jpegtran's result for `arguments` on `source`.
inline std::vector<uint8_t> Jpegtran(const std::vector<uint8_t>& source, const std::string& arguments) {
  char in[] = "/tmp/jpegtran_inXXXXXX";
  char out[] = "/tmp/jpegtran_outXXXXXX";
  // mkstemp writes the chosen name over the X's, so both names must be writable arrays. It also
  // creates the files, which keeps parallel tests apart.
  const int inFd = mkstemp(in), outFd = mkstemp(out);
  EXPECT_TRUE(inFd >= 0 && outFd >= 0);
  EXPECT_EQ(write(inFd, source.data(), source.size()), static_cast<ssize_t>(source.size()));
  close(inFd);
  close(outFd);
  // The arguments reach the shell unquoted, so one string can hold several switches. "-copy none"
  // leaves out comments and other extra markers.
  const std::string command = "jpegtran -copy none " + arguments + " -outfile " + out + " " + in;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. If jpegtran wrote nothing, the result is empty.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  unlink(in);
  unlink(out);
  return bytes;
}

// Size, sampling, quantisation tables and every coefficient block equal.
inline void ExpectSameCoefficients(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                   const std::string& what) {
  Coefficients a, e;
  // ASSERT_TRUE returns from this function only, so the calling test carries on after a failure.
  ASSERT_TRUE(DecodeCoefficients(actual, &a)) << what;
  ASSERT_TRUE(DecodeCoefficients(expected, &e)) << what;
  EXPECT_EQ(a.width, e.width) << what;
  EXPECT_EQ(a.height, e.height) << what;
  // Must stop on a mismatch, because the loop indexes both component lists with the same c.
  ASSERT_EQ(a.components.size(), e.components.size()) << what;
  for (size_t c = 0; c < a.components.size(); ++c) {
    const auto& x = a.components[c];
    const auto& y = e.components[c];
    EXPECT_EQ(x.hSampling, y.hSampling) << what << " component " << c;
    EXPECT_EQ(x.vSampling, y.vSampling) << what << " component " << c;
    EXPECT_TRUE(std::equal(x.quant, x.quant + 64, y.quant)) << what << " component " << c;
    // Block counts are compared first, as equal coefficients mean little when the blocks are laid
    // out differently.
    ASSERT_EQ(x.widthInBlocks, y.widthInBlocks) << what << " component " << c;
    ASSERT_EQ(x.heightInBlocks, y.heightInBlocks) << what << " component " << c;
    EXPECT_EQ(x.blocks, y.blocks) << what << " component " << c;
  }
}

}  // namespace jpegfix
