#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstddef>

// One case of a function from text to text: what goes in and what must come out, as UTF-8.
struct TextRow {
  const char* in;
  const char* out;
};

// Checks a function of one text against every row of a table; a failure names its input.
template <typename Function, std::size_t N>
void expect_rows(Function function, const TextRow (&rows)[N]) {
  for (const TextRow& row : rows) EXPECT_EQ(function(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
}
