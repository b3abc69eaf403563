/*
 * Cuts a tab-separated text into lines and each line into views of its fields, the first non-empty
 * line becoming the header that fixes the width of the later rows. The file name is copied, for
 * use in the error texts.
 */
#include "suitedb/tsv.h"

#include "suitedb/resources.h"

#include <stdexcept>

namespace suitedb {

namespace {

// A line with n tabs gives n + 1 fields: "a", tab, tab, "b" yields "a", "" and "b", and a trailing
// tab adds a last empty field.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

}  // namespace

Tsv::Tsv(std::string_view fileName, std::string_view text) : fileName_(fileName) {
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are dropped, so a one-column table cannot hold an empty value.
        if (line.empty()) continue;
        if (first) {
            header_ = split(line);
            first = false;
            continue;
        }
        auto fields = split(line);
        // The row number in the message counts data rows from 1, without the header and blank
        // lines.
        if (fields.size() != header_.size())
            throw std::runtime_error(fileName_ + ": row " + std::to_string(rows_.size() + 1) + " has " +
                                     std::to_string(fields.size()) + " fields, the header " +
                                     std::to_string(header_.size()));
        rows_.push_back(std::move(fields));
    }
}

size_t Tsv::column(std::string_view name) const {
    for (size_t i = 0; i < header_.size(); ++i)
        if (header_[i] == name) return i;
    throw std::runtime_error(fileName_ + ": no column " + std::string(name));
}

Tsv embeddedTsv(std::string_view name) {
    const std::string path = "data/" + std::string(name) + ".tsv";
    return Tsv(path, resources::get(path));
}

}  // namespace suitedb
