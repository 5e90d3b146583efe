#pragma once
// A small check of XML as written by the program: every element closed in order, attribute
// values quoted, no bare "<" or "&" in text. Enough to say a plot file will open in a browser.

#include <map>
#include <string>

namespace kestovan::testing {

struct XmlSummary {
    std::string error;                    // empty when the text is well formed
    std::string root;                     // name of the outermost element
    std::map<std::string, int> elements;  // how many of each element
};

XmlSummary check_xml(const std::string& text);

}  // namespace kestovan::testing
