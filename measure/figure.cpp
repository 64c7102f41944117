/*
 * Turns one double into printable text, cut at 63 characters.
 */
#include "measure/figure.h"

#include <cmath>
#include <cstdio>

std::string Figure(const char* format, double value)
{
    if (!std::isfinite(value))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
