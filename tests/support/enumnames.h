#pragma once

#include <initializer_list>

// Names of a test's enum values for failure messages and test names, held as a table of
// {value, name} rows rather than a switch in every file.
template <typename Enum>
struct EnumName {
  Enum value;
  const char* name;
};

// The name `names` gives `value`, "?" for a value it lacks.
template <typename Enum>
constexpr const char* name_of(Enum value, std::initializer_list<EnumName<Enum>> names) {
  for (const EnumName<Enum>& row : names)
    if (row.value == value) return row.name;
  return "?";
}
