/*
 * Reads record-file text in two ways. parse_csv handles RFC 4180 quoting through fields_at and
 * stops at the first error. data_rows splits each plain line at every comma and skips comment
 * lines. file_text, files_in and is_number help tests load the files and check their values.
 */
#include "support/record_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestovan::testing {

namespace {

// The fields of one record starting at `i`; `i` is left after its line end.
std::vector<std::string> fields_at(const std::string& text, size_t& i, std::string& error) {
    // Begins with one empty field, so an empty line gives one empty field rather than none.
    std::vector<std::string> fields(1);
    bool quoted = false;
    // A carriage return before the line end is not special, so it stays at the end of the last
    // field.
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one quote character; a single quote ends
            // the quoting, and text after it joins the same field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && fields.back().empty()) {
            // A quote opens quoting only at the start of a field; anywhere else it is kept as an
            // ordinary character.
            quoted = true;
        } else if (c == ',') {
            // Only unquoted commas and line ends split; quoted ones stay inside the field.
            fields.emplace_back();
        } else if (c == '\n') {
            ++i;
            return fields;
        } else {
            fields.back() += c;
        }
    }
    // The fields read so far are still returned with the error set, so parse_csv keeps this
    // partial row.
    error = "the last line has no line end";
    return fields;
}

}  // namespace

std::string CsvFile::header_value(const std::string& name) const {
    // Matches only at the start of a line, and the first such line wins: for the name "port", only
    // a line that begins "# port: " counts.
    std::string start = "# " + name + ": ";
    for (const std::string& line : header)
        if (line.rfind(start, 0) == 0) return line.substr(start.size());
    return "";
}

CsvFile parse_csv(const std::string& text) {
    CsvFile file;
    size_t i = 0;
    // Only the leading lines that begin with '#' count as header; a '#' line after the column
    // names is read as a data row.
    while (i < text.size() && text[i] == '#') {
        size_t end = text.find('\n', i);
        if (end == std::string::npos) {
            file.error = "unended header line";
            return file;
        }
        file.header.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    if (i >= text.size()) {
        file.error = "no column names";
        return file;
    }
    file.columns = fields_at(text, i, file.error);
    while (i < text.size() && file.error.empty()) {
        file.rows.push_back(fields_at(text, i, file.error));
        // A row whose field count is wrong sets the error and ends the loop, but the row stays in
        // rows; rows are numbered from 1.
        if (file.rows.back().size() != file.columns.size())
            file.error = "row " + std::to_string(file.rows.size()) + " has " +
                         std::to_string(file.rows.back().size()) + " fields";
    }
    return file;
}

std::vector<std::vector<std::string>> data_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    bool columns_seen = false;
    for (std::string line; std::getline(lines, line);) {
        // Unlike parse_csv, it skips blank lines and '#' lines anywhere, and it does not interpret
        // quotes.
        if (line.empty() || line[0] == '#') continue;
        if (!columns_seen) {
            columns_seen = true;
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // getline drops a trailing empty field: "1,2," gives two fields.
        for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::string file_text(const std::filesystem::path& path) {
    // A file that cannot be opened gives empty text rather than an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> files_in(const std::filesystem::path& directory, const std::string& prefix,
                                  const std::string& extension) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        // The size check keeps compare in range when the name is shorter than the extension;
        // matching is on the file name alone and is case-sensitive.
        if (name.rfind(prefix, 0) == 0 && name.size() >= extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
            names.push_back(name);
    }
    // Sorting makes the result independent of the order the directory lists its entries in.
    std::sort(names.begin(), names.end());
    return names;
}

bool is_number(const std::string& text) {
    // The end pointer must reach the end of the text, so "1.5x" fails, while any whole text that
    // strtod accepts, such as "-2e3", passes.
    if (text.empty() || text.find(',') != std::string::npos) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

}  // namespace kestovan::testing
