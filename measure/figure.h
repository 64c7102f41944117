// A figure as the command's tables and pictures print it.
#pragma once

#include <string>

// `value` through the printf `format` (one double), or "-" when it is not a finite number.
std::string Figure(const char* format, double value);
