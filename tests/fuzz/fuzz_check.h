#pragma once
// How a fuzz target reports a broken rule: the rule and the detail on stderr, then abort(),
// which libFuzzer takes as a finding and keeps the input for.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestovan::fuzzing {

[[noreturn]] inline void finding(const std::string& rule, const std::string& detail = "") {
    std::fprintf(stderr, "\nFINDING: %s\n%s\n", rule.c_str(), detail.c_str());
    std::abort();
}

inline void require(bool holds, const std::string& rule, const std::string& detail = "") {
    if (!holds) finding(rule, detail);
}

}  // namespace kestovan::fuzzing
