#pragma once
// Record files read back as a spreadsheet or pandas would: the "#" header block, the column
// names and the rows split into fields.

#include <filesystem>
#include <string>
#include <vector>

namespace kestovan::testing {

struct CsvFile {
    std::vector<std::string> header;  // the comment lines, "#" included
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string error;  // what is wrong with the file, if anything
    // The value of the header line "# <name>: <value>", or "".
    std::string header_value(const std::string& name) const;
};

// Reads CSV text with fields quoted as RFC 4180 says; every row must have as many fields as
// there are columns.
CsvFile parse_csv(const std::string& text);
// The data rows of a record file, split at the commas: every line that is not a `#` line (the
// header block, or a note among the rows) or the column names.
std::vector<std::vector<std::string>> data_rows(const std::string& text);
std::string file_text(const std::filesystem::path& path);
// The names of the files in `directory` that begin with `prefix` and end with `extension`,
// sorted.
std::vector<std::string> files_in(const std::filesystem::path& directory, const std::string& prefix,
                                  const std::string& extension);
// True when the whole text is a decimal number with "." as its point.
bool is_number(const std::string& text);

}  // namespace kestovan::testing
