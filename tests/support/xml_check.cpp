/*
 * Walks XML text once, left to right, with a stack of open element names, and stops at the first
 * rule broken. It reports the reason and the offset of the construct it was on. Text is checked
 * only for bare "&" and for lying outside the root. Each tag is read as a name, then quoted
 * attributes up to ">" or "/>". On success the summary names the root and counts elements by name.
 */
#include "support/xml_check.h"

#include <cctype>
#include <vector>

namespace kestovan::testing {

namespace {

bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
           c == '.';
}

// An entity at `i` ("&amp;" and the like, or a character reference).
bool entity_at(const std::string& text, size_t i) {
    // No ";", or one more than eight characters after the "&", means no entity.
    size_t end = text.find(';', i);
    if (end == std::string::npos || end - i > 8) return false;
    std::string name = text.substr(i + 1, end - i - 1);
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos" ||
           (!name.empty() && name[0] == '#');
}

}  // namespace

XmlSummary check_xml(const std::string& text) {
    XmlSummary s;
    std::vector<std::string> open;
    size_t i = 0;
    // The offset is that of the current construct, not of the fault within it: "<a" alone gives
    // "unended tag at offset 0".
    auto fail = [&](const std::string& why) {
        s.error = why + " at offset " + std::to_string(i);
        return s;
    };
    if (text.rfind("<?xml", 0) == 0) {
        i = text.find("?>");
        if (i == std::string::npos) return fail("unended declaration");
        i += 2;
    }
    while (i < text.size()) {
        char c = text[i];
        // Only the "&" itself is checked; the entity's letters then pass as ordinary text, so an
        // entity before the root fails as text outside it.
        if (c == '&') {
            if (!entity_at(text, i)) return fail("bare &");
            ++i;
            continue;
        }
        if (c != '<') {
            if (open.empty() && !std::isspace(static_cast<unsigned char>(c)))
                return fail("text outside the root");
            ++i;
            continue;
        }
        bool closing = i + 1 < text.size() && text[i + 1] == '/';
        size_t n = i + (closing ? 2 : 1);
        size_t name_end = n;
        while (name_end < text.size() && name_char(text[name_end])) ++name_end;
        std::string name = text.substr(n, name_end - n);
        // A "<" followed by "!", "?" or a space has no name, so comments and processing
        // instructions after the declaration end here.
        if (name.empty()) return fail("bare <");
        size_t j = name_end;
        bool empty_element = false;
        for (;;) {
            while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
            if (j >= text.size()) return fail("unended tag");
            if (text[j] == '>') break;
            // j is left on the ">" so the shared step past the tag at the loop's end works for
            // both forms.
            if (text.compare(j, 2, "/>") == 0 && !closing) {
                empty_element = true;
                ++j;
                break;
            }
            if (closing) return fail("attribute in a closing tag");
            size_t a = j;
            while (j < text.size() && name_char(text[j])) ++j;
            if (j == a || j >= text.size() || text[j] != '=') return fail("bad attribute");
            ++j;
            if (j >= text.size() || (text[j] != '"' && text[j] != '\'')) return fail("unquoted");
            // The value ends at the next quote of the same kind, so the other kind may appear
            // inside it.
            size_t close = text.find(text[j], j + 1);
            if (close == std::string::npos) return fail("unended attribute");
            std::string value = text.substr(j + 1, close - j - 1);
            if (value.find('<') != std::string::npos) return fail("< in an attribute");
            for (size_t k = value.find('&'); k != std::string::npos; k = value.find('&', k + 1))
                if (!entity_at(value, k)) return fail("bare & in an attribute");
            j = close + 1;
        }
        if (closing) {
            if (open.empty() || open.back() != name) return fail("</" + name + "> out of order");
            open.pop_back();
        } else {
            if (open.empty()) {
                // A second top-level element, after the root has closed, is refused.
                if (!s.root.empty()) return fail("second root");
                s.root = name;
            }
            ++s.elements[name];
            if (!empty_element) open.push_back(name);
        }
        i = j + 1;
    }
    if (!open.empty()) return fail("<" + open.back() + "> never closed");
    if (s.root.empty()) return fail("no element");
    return s;
}

}  // namespace kestovan::testing
