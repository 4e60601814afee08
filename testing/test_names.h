#pragma once

// Readable, stable names for the cases of parameterized tests, as INSTANTIATE_TEST_SUITE_P takes
// them: letters and digits kept, blanks and punctuation as "_", control and non-ASCII bytes as
// "x" and two hex digits, so "lower case n" is lower_case_n and "\x1b" is x1B.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testkit {

inline std::string test_name_of(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      name += 'x';
      name += kHex[byte >> 4];
      name += kHex[byte & 0xF];
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "empty" : name;
}

// Names every case by what name_of(param) says (any text). The framework builds the generator
// anew for every name it asks for, so the names must differ by the parameters alone.
template <class Param, class NameOf>
auto named_with(NameOf name_of) {
  return [name_of](const ::testing::TestParamInfo<Param>& info) {
    return test_name_of(std::string_view(name_of(info.param)));
  };
}

// Names every case by a text field of its parameter: testkit::named_by(&Case::name).
template <class Param, class Field>
auto named_by(Field Param::*field) {
  return [field](const ::testing::TestParamInfo<Param>& info) {
    return test_name_of(std::string_view(info.param.*field));
  };
}

// The same with the case's number after the text, for suites whose texts read alike once their
// punctuation is gone (A:\ and A:).
template <class Param, class Field>
auto numbered_by(Field Param::*field) {
  return [field](const ::testing::TestParamInfo<Param>& info) {
    return test_name_of(std::string_view(info.param.*field)) + "_" + std::to_string(info.index + 1);
  };
}

}  // namespace testkit
