#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

// Test names for the rows of a parameterised test, the same on every run, so that a failing
// row can be run again by name.

// A row's description as a test name: letters and digits kept, each run of anything else one
// '_' ("empty text, cut" names the row empty_text_cut).
inline std::string row_name(std::string_view what) {
  std::string name;
  bool gap = false;
  for (const char c : what) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = !name.empty();
      continue;
    }
    if (gap) name += '_';
    gap = false;
    name += c;
  }
  return name;
}

// The name generator of a table whose rows say what they are in a field `what` or `name`.
struct RowNames {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    if constexpr (requires { info.param.what; })
      return row_name(info.param.what);
    else
      return row_name(info.param.name);
  }
};
