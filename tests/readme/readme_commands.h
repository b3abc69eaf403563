// The commands README.md documents, read from the file itself so that a
// command changed there changes what the tests run:
//   - every `./ibscbs` line of its `sh` blocks (a line ending in a backslash
//     goes on on the next), run as written, in the file's order;
//   - every `./ibscbs ...` it names inline in backticks;
//   - the maintainer commands' table (each command's synopsis: its options,
//     which are required, which take a value);
//   - the boleto's bank table (what picks a bank's row, the options it needs).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace readme {

// The words of a command line as the shell splits them (quotes and
// backslashes; variables are left as written).
std::vector<std::string> shellWords(const std::string& line);

struct Example {
    std::string line;                // as written, continuation lines joined
    std::vector<std::string> words;  // shellWords(line)
    std::string command() const;     // "run", "tool", "bench", ...
    std::string tool() const;        // the NAME of `./ibscbs tool NAME`, or ""
    bool has(const std::string& word) const;
    std::string valueOf(const std::string& option) const;  // "" when absent
};

struct Option {
    std::string name;  // "--uf"
    bool required = false;
    bool takesValue = false;
};

// One synopsis of a maintainer command: "resolve --uf SP [--city ID] ...".
struct Synopsis {
    std::string text;
    std::string tool;
    std::vector<Option> options;
};
Synopsis parseSynopsis(const std::string& text);

struct BankRow {
    std::vector<std::string> picks;  // words that pick the examples of this row: "--bank", "104"
    std::vector<std::string> needs;  // the options the row says the bank needs
};

struct Readme {
    std::vector<Example> examples;           // the `sh` blocks' ./ibscbs lines
    std::vector<std::string> inlineCommands;  // `./ibscbs ...` named in the text
    std::map<std::string, std::vector<Synopsis>> tools;  // the maintainer commands' table
    std::vector<BankRow> banks;
};

// Throws std::runtime_error when the file cannot be read.
Readme read(const std::string& path);

}  // namespace readme
