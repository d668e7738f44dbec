#pragma once

#include <string>

// Why the tests have no X display (empty when they have one); they skip then.
std::string& noDisplay();
