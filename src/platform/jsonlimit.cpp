#include "platform/jsonlimit.h"

bool json_values_within(const QByteArray& json, qsizetype max_values) {
  // The text itself is one value, whatever it holds.
  if (max_values < 1) return false;
  qsizetype values = 1;
  bool in_string = false;
  for (qsizetype i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[' || c == ',' || c == ':') {
      if (++values > max_values) return false;
    }
  }
  return true;
}
