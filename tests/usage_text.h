// The usage screen's lines on the styles, made from style_count, so that a screen still
// saying "1 to 9" after a style is added fails the tests that compare it.
#pragma once

#include "show/show.h"

#include <string>

inline std::string usage_style_range_line()
{
    return "<STYLE> can be 1 to " + std::to_string(style_count) +
           ", or 0. When you use 0 Kestrune will";
}

inline std::string usage_style_choice_line()
{
    static const char* const words[] = {"no",       "one",      "two",     "three",  "four",
                                        "five",     "six",      "seven",   "eight",  "nine",
                                        "ten",      "eleven",   "twelve",  "thirteen",
                                        "fourteen", "fifteen",  "sixteen"};
    static_assert(style_count < sizeof words / sizeof words[0], "a word for the count of styles");
    return std::string("choose one of the ") + words[style_count] + " styles at random.";
}
