// A tab-separated table held as views into its text: first line the column
// names, then one row per line; no quoting; empty fields are empty views.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace suitedb {

class Tsv {
public:
    // Throws std::runtime_error naming the file for a row whose field count
    // differs from the header's. The text must outlive the table.
    Tsv(std::string_view fileName, std::string_view text);

    size_t rowCount() const { return rows_.size(); }
    // Index of a column; throws std::runtime_error for an unknown name.
    size_t column(std::string_view name) const;
    std::string_view at(size_t row, size_t col) const { return rows_[row][col]; }

private:
    std::string fileName_;
    std::vector<std::string_view> header_;
    std::vector<std::vector<std::string_view>> rows_;
};

// The embedded data file data/<name>.tsv.
Tsv embeddedTsv(std::string_view name);

}  // namespace suitedb
