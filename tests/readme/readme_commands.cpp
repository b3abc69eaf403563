/*
 * Reads a README into the data its tests work on: example commands from the shell blocks, commands
 * quoted in the text, and the tool and bank tables under "Maintainer commands". read walks the
 * lines once and keeps track of the open fence, the current section and the current table, since
 * these decide what a line means. It hands commands to shellWords and the tools' synopses to
 * parseSynopsis, and the Example methods then answer questions from the split words.
 */
#include "tests/readme/readme_commands.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace readme {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string trimmed(const std::string& s) {
    // Only spaces and tabs are cut, and a text made of nothing else gives an empty string.
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The texts between backticks on a line.
std::vector<std::string> backticked(const std::string& line) {
    std::vector<std::string> spans;
    size_t at = 0;
    for (;;) {
        const size_t open = line.find('`', at);
        if (open == std::string::npos) break;
        const size_t close = line.find('`', open + 1);
        // A backtick without a partner ends the search, and what follows it is not taken as a
        // span.
        if (close == std::string::npos) break;
        spans.push_back(line.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return spans;
}

// The cells of a table row ("| a | b |"); a bar inside backticks stays in its cell.
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::string cell;
    bool code = false;
    // Starts after the leading bar. A cell is stored when its closing bar comes, so text after the
    // last bar is dropped. The backticks stay in the cell because read looks for spans in it
    // later.
    for (size_t i = 1; i < row.size(); ++i) {
        const char c = row[i];
        if (c == '`') code = !code;
        if (c == '|' && !code) {
            out.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    return out;
}

bool isTableRow(const std::string& line) { return startsWith(line, "|"); }
bool isRule(const std::string& line) { return startsWith(line, "|---") || startsWith(line, "| ---"); }

}  // namespace

// Splits a line into words much as a shell does, with quotes and escapes resolved but nothing
// expanded: --name "Ana B" # x gives --name and Ana B. A quote left open runs to the end of the
// line.
std::vector<std::string> shellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that '' still yields an empty word.
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size()) word += line[++i];
            else word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            // A # starts a comment only where a word could start; inside a word, as in a#b, it is
            // an ordinary character.
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;  // a comment to the end of the line
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string Example::command() const { return words.size() > 1 ? words[1] : std::string(); }

std::string Example::tool() const { return command() == "tool" && words.size() > 2 ? words[2] : std::string(); }

bool Example::has(const std::string& word) const { return std::find(words.begin(), words.end(), word) != words.end(); }

// Gives the word after the first occurrence of the option, whatever that word is, and an empty
// string when the option is absent or comes last.
std::string Example::valueOf(const std::string& option) const {
    const auto it = std::find(words.begin(), words.end(), option);
    return it == words.end() || it + 1 == words.end() ? std::string() : *(it + 1);
}

// Reads a synopsis token by token, with depth counting the open brackets. In "resolve [--valor N]
// --date D" the first token is the tool, --valor is optional because its bracket is open, N marks
// it as taking a value, and --date is required because depth is back at 0.
Synopsis parseSynopsis(const std::string& text) {
    Synopsis s;
    s.text = text;
    std::istringstream in(text);
    std::string token;
    int depth = 0;
    Option* last = nullptr;
    bool lastClosed = true;
    while (in >> token) {
        const size_t opens = token.find_first_not_of('[');
        const bool optional = depth > 0 || opens > 0;
        // A token made only of brackets has no other character to find, so its whole length counts
        // as opening brackets.
        depth += int(opens == std::string::npos ? token.size() : opens);
        std::string name = token.substr(opens == std::string::npos ? token.size() : opens);
        size_t closes = 0;
        while (!name.empty() && name.back() == ']') {
            name.pop_back();
            ++closes;
        }
        if (s.tool.empty()) {
            s.tool = name;
        } else if (startsWith(name, "--")) {
            s.options.push_back({name, !optional, false});
            // Set anew after each push_back, because adding an option may move the earlier ones
            // and leave an old pointer dangling.
            last = &s.options.back();
            lastClosed = closes > 0;
        } else if (last && !lastClosed) {
            last->takesValue = true;  // the placeholder after an option: its value
            lastClosed = closes > 0;
        }
        // Closing brackets count only after the token is handled, since an option in "[--x]" is
        // still inside them.
        depth -= int(closes);
    }
    return s;
}

Readme read(const std::string& path) {
    std::ifstream file(path);
    // An unreadable path throws, so it cannot be mistaken for a README without commands.
    if (!file) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);

    Readme r;
    std::string fence;  // the language of the open fenced block; "" outside one
    bool inFence = false;
    std::string section;
    enum class Table { None, Tools, Banks, Other } table = Table::None;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (startsWith(line, "```")) {
            inFence = !inFence;
            fence = inFence ? trimmed(line.substr(3)) : std::string();
            continue;
        }
        if (inFence) {
            if (fence != "sh" || !startsWith(line, "./ibscbs")) continue;
            std::string joined = line;
            // A trailing backslash joins the next line, and i moves on with it so that the outer
            // loop does not read that line again. The extra spaces this leaves do no harm, as
            // shellWords skips them.
            while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size()) {
                joined.pop_back();
                joined += " " + trimmed(lines[++i]);
            }
            r.examples.push_back({joined, shellWords(joined)});
            continue;
        }
        // Reached only outside a fence, so a # comment in a shell block does not change the
        // section.
        if (startsWith(line, "#")) section = trimmed(line.substr(line.find_first_not_of('#')));
        // Comes before the table handling so that commands quoted in table cells are collected as
        // well.
        for (const std::string& span : backticked(line))
            if (startsWith(span, "./ibscbs ")) r.inlineCommands.push_back(span);

        if (!isTableRow(line)) {
            table = Table::None;
            continue;
        }
        if (table == Table::None) {  // the header row says which table this is
            const std::vector<std::string> head = cells(line);
            const std::string first = head.empty() ? std::string() : head[0];
            if (section == "Maintainer commands" && first == "Command") table = Table::Tools;
            else if (section == "Maintainer commands" && first == "Bank") table = Table::Banks;
            else table = Table::Other;
            continue;
        }
        if (isRule(line) || table == Table::Other) continue;
        const std::vector<std::string> row = cells(line);
        // Both cells are needed below, where the bank rows read row[1].
        if (row.size() < 2) continue;
        if (table == Table::Tools) {
            for (const std::string& span : backticked(row[0])) {
                Synopsis s = parseSynopsis(span);
                // A tool may have several synopses, in one cell or over several rows, and each is
                // added to its list.
                r.tools[s.tool].push_back(s);
            }
        } else {
            BankRow bank;
            for (const std::string& span : backticked(row[0]))
                for (const std::string& w : shellWords(span)) bank.picks.push_back(w);
            for (const std::string& span : backticked(row[1]))
                if (startsWith(span, "--")) bank.needs.push_back(shellWords(span).at(0));
            r.banks.push_back(bank);
        }
    }
    return r;
}

}  // namespace readme
