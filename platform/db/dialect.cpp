/*
 * Rewrites SQL that uses forms such as DECODE, NVL, SYSDATE and :name parameters into the text a
 * given Dialect wants. The text is first cut into tokens; a Rewriter then walks those that are not
 * spaces or comments, copies what needs no change and asks the Dialect for the parts that differ
 * by driver. A BEGIN ... END block becomes a list of statements, other input a single one, and
 * both share one list of parameter names. Results are cached per dialect and exact text. The
 * outline and parameter name lookups use the same tokenizer but change nothing.
 */
#include "platform/db/dialect.h"

#include "platform/db/error.h"
#include "platform/db/names.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace db {

namespace {

// ------------------------------------------------------------------ tokens

enum class Tok : uint8_t { Space, Comment, Ident, Quoted, String, Number, Param, Op };

// The text is a view into the SQL given to tokenize, so a token must not outlive that buffer.
// Outline also depends on this when it turns a token's address into an offset.
struct Token {
    Tok kind;
    std::string_view text;
};

// Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one token. The cast matters
// because plain char may be signed, and such bytes would then compare as negative.
bool isIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (unsigned char)c >= 0x80;
}
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '#'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every byte of the input lands in exactly one token, spaces and comments included, so joining the
// texts gives the input back. Throws when a block comment, string or quoted name is not closed.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    out.reserve(s.size() / 3);
    size_t i = 0;
    const size_t n = s.size();
    // The token covers [from, i), so each branch must move i past its last character before it
    // calls push.
    auto push = [&](Tok k, size_t from) { out.push_back({k, s.substr(from, i - from)}); };
    while (i < n) {
        const size_t from = i;
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f')) ++i;
            push(Tok::Space, from);
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            // The newline is not part of the comment; it goes into the Space token that follows.
            // Both are copied to the output, so the comment still ends where it did.
            push(Tok::Comment, from);
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) throw Error("Unterminated comment in SQL statement");
            i = end + 2;
            push(Tok::Comment, from);
        } else if (c == '\'') {
            ++i;
            for (;;) {
                if (i >= n) throw Error("Unterminated string literal in SQL statement");
                if (s[i] == '\'') {
                    // A doubled quote is an escaped one and does not end the literal: 'it''s'
                    // stays one token.
                    if (i + 1 < n && s[i + 1] == '\'') { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            push(Tok::String, from);
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= n) throw Error("Unterminated quoted identifier in SQL statement");
                if (s[i] == '"') {
                    if (i + 1 < n && s[i + 1] == '"') { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            push(Tok::Quoted, from);
        } else if (c == ':' && i + 1 < n && (isIdentStart(s[i + 1]) || isDigit(s[i + 1])) &&
                   (from == 0 || s[from - 1] != ':')) {
            // The token keeps its colon, and callers cut it off with substr(1). In "a::int" the
            // first colon is followed by another colon, so it fails the test above and the
            // operator branch takes both.
            ++i;
            while (i < n && isIdentChar(s[i])) ++i;
            push(Tok::Param, from);
        } else if (isIdentStart(c)) {
            while (i < n && isIdentChar(s[i])) ++i;
            push(Tok::Ident, from);
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(s[i + 1]))) {
            while (i < n && (isDigit(s[i]) || s[i] == '.')) ++i;
            // The exponent is taken only when a digit follows, after an optional sign. "2E-3" is
            // one Number, while "1else" gives the Number "1" and the Ident "else".
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                size_t j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
                if (j < n && isDigit(s[j])) {
                    i = j;
                    while (i < n && isDigit(s[i])) ++i;
                }
            }
            push(Tok::Number, from);
        } else {
            static const char* kTwo[] = {"::", ":=", "<=", ">=", "<>", "!=", "||", "=>"};
            ++i;
            // i already stands on the second character here. Without a match the operator stays
            // one character long.
            for (const char* two : kTwo)
                if (c == two[0] && i < n && s[i] == two[1]) { ++i; break; }
            push(Tok::Op, from);
        }
    }
    return out;
}

using names::lower;
using names::upper;
inline bool ieq(std::string_view a, std::string_view b) { return names::same(a, b); }

// Only unquoted names can match, so a quoted "from" or the same word inside a string literal is
// not taken for a keyword.
bool isKw(const Token& t, std::string_view kw) { return t.kind == Tok::Ident && ieq(t.text, kw); }
bool isOp(const Token& t, std::string_view op) { return t.kind == Tok::Op && t.text == op; }

// Words after which a FROM item cannot continue with an alias.
bool isClauseWord(const Token& t) {
    // AS is not listed, so after a FROM item it counts as the start of an alias.
    static const char* kWords[] = {"WHERE", "ORDER", "GROUP", "HAVING", "UNION", "INTERSECT",
                                   "MINUS", "EXCEPT", "JOIN", "LEFT", "RIGHT", "INNER", "FULL",
                                   "CROSS", "ON", "CONNECT", "START", "FOR", "LIMIT", "FETCH",
                                   "OFFSET", "NATURAL", "USING", "SET", "VALUES", "RETURNING",
                                   "WINDOW", "OUTER", "AND", "OR", "THEN", "ELSE", "END", "WHEN"};
    if (t.kind != Tok::Ident) return false;
    for (const char* w : kWords)
        if (ieq(t.text, w)) return true;
    return false;
}

// Words that end the FROM list at their own parenthesis depth.
bool endsFromList(const Token& t) {
    // JOIN, LEFT, ON and similar words are absent because the list goes on after them: in "from a
    // join b on a.x = b.x, s.c" the comma still introduces a table.
    static const char* kWords[] = {"WHERE", "ORDER", "GROUP", "HAVING", "UNION", "INTERSECT",
                                   "MINUS", "EXCEPT", "CONNECT", "START", "FOR", "LIMIT", "FETCH",
                                   "OFFSET", "SET", "VALUES", "RETURNING", "WINDOW"};
    if (t.kind != Tok::Ident) return false;
    for (const char* w : kWords)
        if (ieq(t.text, w)) return true;
    return false;
}

// ---------------------------------------------------------------- rewriter

class Rewriter {
public:
    // The tokens, dialect and result are held by reference and must outlive this object. Arguments
    // named k, b, e, open or close are positions in sig_, not in t_; sig_ maps them to token
    // indexes.
    Rewriter(const std::vector<Token>& toks, const Dialect& d, Rewritten& out)
        : t_(toks), d_(d), out_(out) {
        sig_.reserve(t_.size());
        for (size_t i = 0; i < t_.size(); ++i)
            if (t_[i].kind != Tok::Space && t_[i].kind != Tok::Comment) sig_.push_back(i);
    }

    // Rewrites the significant tokens sig_[b, e) into text; params numbered into *slots.
    std::string emit(size_t b, size_t e, std::vector<int>& slots) {
        std::string r;
        // Works as a stack. In "from t, (select b from u, v) x, w" depth 0 is pushed, then depth
        // 1; the closing parenthesis removes 1, so the comma before w is matched against depth 0
        // again.
        std::vector<int> fromDepth;  // parenthesis depths at which a FROM list is open
        // Counts from zero in each call, so when decode emits a single argument the depths are
        // relative to that argument.
        int depth = 0;
        bool tableNext = false;      // the next name stands where a table stands
        for (size_t k = b; k < e; ++k) {
            const size_t ti = sig_[k];
            const Token& tok = t_[ti];
            // Keep what lies between this token and the previous one (spaces, comments).
            if (k > b) appendGap(r, sig_[k - 1] + 1, ti);
            const Token* prev = k > b ? &t_[sig_[k - 1]] : nullptr;
            const Token* next = k + 1 < e ? &t_[sig_[k + 1]] : nullptr;
            // The flag holds for one significant token only: it is saved here and cleared, and the
            // cases below set it again for the token after.
            bool wasTableNext = tableNext;
            tableNext = false;

            switch (tok.kind) {
                case Tok::Quoted:
                    out_.quotedIdentifiers.push_back(unquote(tok.text));
                    r += quotedForDriver(tok.text);
                    break;
                case Tok::Param: r += placeholder(tok.text.substr(1), slots); break;
                case Tok::Op:
                    if (tok.text == "(") ++depth;
                    else if (tok.text == ")") {
                        while (!fromDepth.empty() && fromDepth.back() >= depth) fromDepth.pop_back();
                        // The lists opened inside the parentheses are popped before this, while
                        // depth still has its inner value.
                        --depth;
                    } else if (tok.text == "," && !fromDepth.empty() && fromDepth.back() == depth) {
                        // A comma between function arguments sits at a greater depth than its FROM
                        // list and so does not get here.
                        tableNext = true;
                    }
                    r += tok.text;
                    if (tok.text == ")") r += aliasAfter(k, e);
                    break;
                case Tok::Ident: {
                    // Dotted names first: seq.NEXTVAL, pkg members, schema.table.
                    size_t last = k;
                    while (last + 2 < e && isOp(t_[sig_[last + 1]], ".") &&
                           t_[sig_[last + 2]].kind == Tok::Ident && adjacent(last, last + 2))
                        last += 2;
                    // After a dot the chain is only the rest of a longer name, as in "S".a.b where
                    // the first part is quoted. Such parts are copied one by one further down.
                    if (last > k && !(prev && isOp(*prev, "."))) {
                        r += dotted(k, last, e, wasTableNext);
                        // The loop goes on after the whole name, and the next gap is then measured
                        // from its last part.
                        k = last;
                        break;
                    }
                    // A name after a dot is a member and not a keyword: in "T".user the column
                    // must not turn into the current user.
                    if (prev && isOp(*prev, ".")) { r += tok.text; break; }
                    const bool callFollows = next && isOp(*next, "(");
                    if (isKw(tok, "FROM") || isKw(tok, "JOIN")) {
                        // JOIN pushes nothing, as it continues a list that FROM has already
                        // opened.
                        if (isKw(tok, "FROM")) fromDepth.push_back(depth);
                        tableNext = true;
                        r += tok.text;
                    } else if (isKw(tok, "INTO") || isKw(tok, "UPDATE") || isKw(tok, "TABLE") ||
                               isKw(tok, "VIEW")) {
                        tableNext = true;
                        r += tok.text;
                    } else if (isKw(tok, "DELETE")) {
                        r += tok.text;
                        // "delete t where ..." becomes "delete FROM t where ...". When FROM is
                        // already there, it is copied on the next turn and sets tableNext again.
                        if (next && !isKw(*next, "FROM")) r += " FROM";
                        tableNext = true;
                    } else if (endsFromList(tok)) {
                        while (!fromDepth.empty() && fromDepth.back() >= depth) fromDepth.pop_back();
                        // The lists at this depth were closed just above; otherwise the comma in
                        // "order by a, b" would mark b as a table.
                        r += isKw(tok, "MINUS") ? std::string("EXCEPT") : std::string(tok.text);
                    } else if (isKw(tok, "DUAL") && wasTableNext) {
                        r += "(select 'X' as dummy)";
                        // The derived table needs a name. "from dual where ..." gets the alias
                        // dual, while "from dual d" keeps its own d.
                        if (!(next && next->kind == Tok::Ident && !isClauseWord(*next))) r += " dual";
                    } else if (isKw(tok, "SYSDATE") && !callFollows) {
                        r += "sysdate()";
                    } else if (isKw(tok, "USER") && !callFollows) {
                        r += d_.currentUser();
                    } else if (isKw(tok, "NLSSORT") && callFollows) {
                        // k + 1 is the opening parenthesis, so the arguments run from k + 2 up to
                        // close. Jumping to close skips both parentheses, which keeps depth
                        // balanced.
                        const size_t close = matching(k + 1, e);
                        r += linguisticSort(k + 2, close, slots);
                        k = close;
                        r += aliasAfter(k, e);
                    } else if (isKw(tok, "NVL") && callFollows) {
                        // Only the name changes; the loop then rewrites the arguments like other
                        // tokens.
                        r += "coalesce";
                    } else if (isKw(tok, "DECODE") && callFollows) {
                        const size_t close = matching(k + 1, e);
                        r += decode(k + 2, close, slots);
                        k = close;
                        r += aliasAfter(k, e);
                    } else {
                        r += tok.text;
                    }
                    break;
                }
                default: r += tok.text; break;
            }
        }
        return r;
    }

    size_t sigCount() const { return sig_.size(); }
    // Comments and spaces before the first and after the last significant token
    // (a final ';' left out) stay with the statement: marker comments live there.
    std::string leading() const {
        // Needs at least one significant token, which doRewrite checks before it calls this.
        std::string r;
        for (size_t i = 0; i < sig_.front(); ++i) r += t_[i].text;
        return r;
    }
    std::string trailing(size_t end) const {
        std::string r;
        for (size_t i = sig_[end - 1] + 1; i < t_.size(); ++i)
            if (!(t_[i].kind == Tok::Op && t_[i].text == ";")) r += t_[i].text;
        return r;
    }
    const Token& sig(size_t k) const { return t_[sig_[k]]; }

    // open must be the position of a "(". Returns the position of its partner, and throws when
    // there is none before e.
    size_t matching(size_t open, size_t e) const {
        int d = 0;
        for (size_t k = open; k < e; ++k) {
            const Token& tk = t_[sig_[k]];
            if (isOp(tk, "(")) ++d;
            else if (isOp(tk, ")") && --d == 0) return k;
        }
        throw Error("Unbalanced parentheses in SQL statement");
    }

    // Procedure call as a statement of a block: NAME[.NAME[.NAME]] [ ( args ) ].
    bool isCallStatement(size_t b, size_t e) const {
        if (b >= e || t_[sig_[b]].kind != Tok::Ident) return false;
        size_t k = b + 1;
        while (k + 1 < e && isOp(t_[sig_[k]], ".") && t_[sig_[k + 1]].kind == Tok::Ident) k += 2;
        // A bare name such as pkg.init is a call without arguments. The verb test keeps a lone
        // COMMIT or ROLLBACK from being read as one.
        if (k == e) return !isSqlVerb(t_[sig_[b]]);
        if (!isOp(t_[sig_[k]], "(")) return false;
        // The parenthesis must close on the last token, so "f(1) + 2" is not a call statement.
        return matching(k, e) == e - 1 && !isSqlVerb(t_[sig_[b]]);
    }

    // Expects a range that isCallStatement accepted. The arguments go through emit with their
    // parentheses, so parameters and functions inside them are rewritten too; a call without
    // arguments gets "()".
    std::string callStatement(size_t b, size_t e, std::vector<int>& slots) {
        std::vector<std::string_view> parts;
        size_t k = b;
        parts.push_back(t_[sig_[k]].text);
        ++k;
        while (k + 1 < e && isOp(t_[sig_[k]], ".")) {
            parts.push_back(t_[sig_[k + 1]].text);
            k += 2;
        }
        std::string r = std::string(d_.callVerb()) + " ";
        r += routineName(parts);
        if (k < e) r += emit(k, e, slots);  // the argument list, rewritten
        else r += "()";
        return r;
    }

private:
    // Looks at the text alone; isCallStatement has already made sure that the token is an unquoted
    // name.
    static bool isSqlVerb(const Token& t) {
        static const char* kVerbs[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "MERGE", "COMMIT",
                                       "ROLLBACK", "NULL", "WITH", "CREATE", "DROP", "ALTER"};
        for (const char* v : kVerbs)
            if (ieq(t.text, v)) return true;
        return false;
    }

    // True when sig k and sig j are joined with no space or comment in between.
    bool adjacent(size_t k, size_t j) const { return sig_[j] - sig_[k] == 2 && sig_[k + 1] == sig_[k] + 1; }

    // Unlike most positions in this class, from and to are indexes into t_, because the gaps hold
    // the tokens that sig_ leaves out.
    void appendGap(std::string& r, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) r += t_[i].text;
    }

    std::string quotedForDriver(std::string_view q) const { return d_.quotedIdentifier(q); }

    // Drops the outer quotes and reduces each inner pair to one, so "a""b" gives a"b.
    static std::string unquote(std::string_view q) {
        std::string r;
        for (size_t i = 1; i + 1 < q.size(); ++i) {
            r += q[i];
            if (q[i] == '"') ++i;
        }
        return r;
    }

    // Keeps two numberings: out_.names covers the whole input, while slots lists the names used by
    // one statement. For "BEGIN p(:a); q(:b, :a); END;" the names are A, B. In the second
    // statement slots is {1, 0}, so :b is placeholder 1 and :a is placeholder 2. A repeated name
    // reuses its number, and :id and :ID are the same name.
    std::string placeholder(std::string_view name, std::vector<int>& slots) {
        const std::string key = upper(name);
        auto it = std::find(out_.names.begin(), out_.names.end(), key);
        int global;
        if (it == out_.names.end()) {
            out_.names.push_back(key);
            global = int(out_.names.size()) - 1;
        } else {
            global = int(it - out_.names.begin());
        }
        auto local = std::find(slots.begin(), slots.end(), global);
        size_t n;
        if (local == slots.end()) {
            slots.push_back(global);
            n = slots.size();
        } else {
            n = size_t(local - slots.begin()) + 1;
        }
        return d_.placeholder(n);
    }

    // A sub-query in FROM or JOIN needs an alias on PostgreSQL; one is added when missing.
    std::string aliasAfter(size_t close, size_t e) {
        // Find the opening parenthesis and what stands before it.
        int d = 0;
        // Stays equal to close when no partner is found, which the check below treats as nothing
        // to do.
        size_t open = close;
        for (size_t k = close + 1; k-- > 0;) {
            const Token& tk = t_[sig_[k]];
            if (isOp(tk, ")")) ++d;
            else if (isOp(tk, "(") && --d == 0) { open = k; break; }
        }
        if (open == 0 || open == close) return {};
        const Token& before = t_[sig_[open - 1]];
        if (!(isKw(before, "FROM") || isKw(before, "JOIN") ||
              (isOp(before, ",") && fromListComma(open - 1))))
            return {};
        // Only a sub-query that starts with SELECT gets an alias; a parenthesized join is left
        // alone.
        if (open + 1 >= close || !isKw(t_[sig_[open + 1]], "SELECT")) return {};
        if (close + 1 < e) {
            const Token& after = t_[sig_[close + 1]];
            if ((after.kind == Tok::Ident && !isClauseWord(after)) || after.kind == Tok::Quoted ||
                isKw(after, "AS"))
                return {};
        }
        // The counter runs for the life of the Rewriter, so the statements of one block do not
        // repeat a generated alias.
        return " sq" + std::to_string(++aliasCount_);
    }

    bool fromListComma(size_t commaK) const {
        // A comma belongs to a FROM list when, going back at the same depth, FROM comes before SELECT.
        int d = 0;
        for (size_t k = commaK; k-- > 0;) {
            const Token& tk = t_[sig_[k]];
            // Going backwards, ")" enters a group and "(" leaves it. A "(" met at depth 0 encloses
            // the comma itself, as in "in (1, (select ...))", so the comma separates values and
            // not tables.
            if (isOp(tk, ")")) ++d;
            else if (isOp(tk, "(")) { if (d-- == 0) return false; }
            else if (d == 0 && isKw(tk, "FROM")) return true;
            else if (d == 0 && (isKw(tk, "SELECT") || endsFromList(tk))) return false;
        }
        return false;
    }

    std::string routineName(const std::vector<std::string_view>& parts) const {
        std::vector<std::string> lowered;
        for (std::string_view p : parts) lowered.push_back(lower(p));
        return d_.routineName(lowered);
    }

    // Dotted name sig[k..last] (Ident . Ident ...).
    std::string dotted(size_t k, size_t last, size_t e, bool tablePosition) {
        std::vector<std::string_view> parts;
        for (size_t i = k; i <= last; i += 2) parts.push_back(t_[sig_[i]].text);
        const Token* next = last + 1 < e ? &t_[sig_[last + 1]] : nullptr;
        const std::string_view tail = parts.back();
        // For s.seq.NEXTVAL the dialect gets {s, seq} in lower case and true; CURRVAL passes
        // false. This comes before the three-part rule, which would otherwise take the name for a
        // routine.
        if (parts.size() >= 2 && (ieq(tail, "NEXTVAL") || ieq(tail, "CURRVAL"))) {
            std::vector<std::string> seq;
            for (size_t i = 0; i + 1 < parts.size(); ++i) seq.push_back(lower(parts[i]));
            return d_.sequenceCall(seq, ieq(tail, "NEXTVAL"));
        }
        // A name of three parts is treated as a routine wherever it stands. "()" is added when no
        // argument list follows, since the call may be written without one.
        if (parts.size() == 3) {
            std::string r = routineName(parts);
            if (!(next && isOp(*next, "("))) r += "()";
            return r;
        }
        // Two parts name a schema and table only where a table is expected. Elsewhere, as in
        // t.col, they are copied with their case unchanged.
        if (parts.size() == 2 && tablePosition) return d_.tableName(parts[0], parts[1]);
        std::string r;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i) r += '.';
            r += parts[i];
        }
        return r;
    }

    // nlssort(x[, 'NLS_SORT=...']) between sig (argsBegin, close): x in the
    // driver's linguistic order (the sort named is not told apart).
    std::string linguisticSort(size_t argsBegin, size_t close, std::vector<int>& slots) {
        int d = 0;
        size_t end = close;
        for (size_t k = argsBegin; k < close; ++k) {
            const Token& tk = t_[sig_[k]];
            if (isOp(tk, "(")) ++d;
            else if (isOp(tk, ")")) --d;
            else if (d == 0 && isOp(tk, ",")) {
                // Only the text before the first comma outside nested parentheses is emitted.
                // Parameters in the dropped part get no slot from this call.
                end = k;
                break;
            }
        }
        if (end == argsBegin) throw Error("NLSSORT needs an argument");
        return d_.linguisticSort(emit(argsBegin, end, slots));
    }

    // decode(x, s1, r1, ..., [default]) between sig (argsBegin, close).
    std::string decode(size_t argsBegin, size_t close, std::vector<int>& slots) {
        // Each pair is the range of one argument. Commas inside nested parentheses do not split,
        // so f(a, b) stays one argument.
        std::vector<std::pair<size_t, size_t>> args;
        int d = 0;
        size_t start = argsBegin;
        for (size_t k = argsBegin; k < close; ++k) {
            const Token& tk = t_[sig_[k]];
            if (isOp(tk, "(")) ++d;
            else if (isOp(tk, ")")) --d;
            else if (d == 0 && isOp(tk, ",")) {
                args.push_back({start, k});
                start = k + 1;
            }
        }
        args.push_back({start, close});
        if (args.size() < 3) throw Error("DECODE needs at least three arguments");
        // Emitted once and then repeated as text in each WHEN, so a parameter in it keeps the same
        // placeholder number throughout.
        const std::string subject = "(" + emit(args[0].first, args[0].second, slots) + ")";
        // DECODE counts two nulls as equal, which a plain "=" would not.
        const char* same = d_.nullSafeEqual();
        std::string r = "CASE";
        size_t i = 1;
        for (; i + 1 < args.size(); i += 2) {
            r += " WHEN " + subject + same + "(" + emit(args[i].first, args[i].second, slots) +
                 ") THEN " + emit(args[i + 1].first, args[i + 1].second, slots);
        }
        // An argument left over after the pairs is the default. decode(x, 1, 'a', 'b') has four: 1
        // and 'a' form the WHEN, i becomes 3 and 'b' goes to ELSE. With three arguments there is
        // no ELSE, and the CASE gives null when nothing matches.
        if (i < args.size()) r += " ELSE " + emit(args[i].first, args[i].second, slots);
        r += " END";
        return r;
    }

    const std::vector<Token>& t_;
    const Dialect& d_;
    Rewritten& out_;
    std::vector<size_t> sig_;
    int aliasCount_ = 0;
};

std::shared_ptr<const Rewritten> doRewrite(std::string_view sql, const Dialect& d) {
    auto out = std::make_shared<Rewritten>();
    const std::vector<Token> toks = tokenize(sql);
    Rewriter rw(toks, d, *out);
    const size_t n = rw.sigCount();
    // Must come before the calls below that read the first and last significant tokens. Input of
    // only spaces and comments ends here.
    if (n == 0) throw Error("Empty SQL statement");

    // BEGIN ... END; runs statement by statement.
    size_t end = n;
    if (isOp(rw.sig(end - 1), ";")) --end;
    // Both words are required; a text that starts with BEGIN but does not finish with END goes
    // through as a single statement.
    if (isKw(rw.sig(0), "BEGIN") && end >= 2 && isKw(rw.sig(end - 1), "END")) {
        out->isBlock = true;
        size_t b = 1;
        for (size_t k = 1; k <= end - 1; ++k) {
            // The position of END also closes a statement, so the last one may lack its ';'. In
            // "BEGIN NULL; p(:a); END;" the NULL statement is dropped, p(:a) is kept, and the
            // empty range before END adds nothing.
            if (k == end - 1 || isOp(rw.sig(k), ";")) {
                if (k > b && !(k == b + 1 && isKw(rw.sig(b), "NULL"))) {
                    RewrittenStatement st;
                    st.sql = rw.isCallStatement(b, k) ? rw.callStatement(b, k, st.paramSlots)
                                                      : rw.emit(b, k, st.paramSlots);
                    out->statements.push_back(std::move(st));
                }
                b = k + 1;
            } else if (isOp(rw.sig(k), "(")) {
                // Jumps to the closing parenthesis, so the search for ';' goes on after the group.
                k = rw.matching(k, end - 1);
            }
        }
        return out;
    }
    RewrittenStatement st;
    st.sql = rw.leading() + rw.emit(0, end, st.paramSlots) + rw.trailing(end);
    // Decided by the first word alone, or by the second when the statement opens with a
    // parenthesis, as in "(select ...) union ...".
    out->returnsRows = isKw(rw.sig(0), "SELECT") || isKw(rw.sig(0), "WITH") ||
                       (isOp(rw.sig(0), "(") && n > 1 && isKw(rw.sig(1), "SELECT"));
    out->statements.push_back(std::move(st));
    return out;
}

}  // namespace

// The key is the exact text, so a change in spacing or case makes a new entry. Dialects are told
// apart by address; one must keep its address and its rules while the cache is in use. Nothing is
// stored when the rewrite throws.
std::shared_ptr<const Rewritten> rewrite(std::string_view sql, const Dialect& d) {
    // Statements repeat (lookups, searches, writes): rewrite each text once.
    static std::mutex mu;
    // One cache per dialect: each driver's rules give their own texts.
    static std::unordered_map<const Dialect*, std::unordered_map<std::string, std::shared_ptr<const Rewritten>>> cache;
    std::string key(sql);
    std::unique_lock<std::mutex> first(mu);
    // References to map elements survive a rehash, so c stays valid when another dialect is added
    // later. Its contents are still touched only under mu.
    auto& c = cache[&d];
    first.unlock();
    {
        std::lock_guard<std::mutex> lock(mu);
        auto it = c.find(key);
        if (it != c.end()) return it->second;
    }
    // Runs without the lock, so a long rewrite does not hold up other threads. Two threads may
    // rewrite the same text at once; emplace keeps the first result, and each caller returns its
    // own.
    auto r = doRewrite(sql, d);
    std::lock_guard<std::mutex> lock(mu);
    // The whole map is emptied once it holds more than 2048 texts. Results already handed out live
    // on through their shared_ptr.
    if (c.size() > 2048) c.clear();
    c.emplace(std::move(key), r);
    return r;
}

// Finds the first WHERE and the first ORDER BY outside parentheses, so those of sub-queries do not
// count; comments are collected at any depth. Offsets are in bytes: in "select * from t where a=1
// order by b" where is 16, orderBy is 26 and orderByEnd, just after BY, is 34.
StatementOutline outline(std::string_view sql) {
    StatementOutline o;
    const std::vector<Token> toks = tokenize(sql);
    int depth = 0;
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        const size_t at = size_t(t.text.data() - sql.data());
        if (t.kind == Tok::Comment) {
            o.comments.push_back({at, t.text});
            continue;
        }
        if (isOp(t, "(")) ++depth;
        else if (isOp(t, ")")) --depth;
        if (depth != 0 || t.kind != Tok::Ident) continue;
        if (o.where == StatementOutline::npos && isKw(t, "WHERE")) {
            o.where = at;
        } else if (o.orderBy == StatementOutline::npos && isKw(t, "ORDER")) {
            // ORDER counts only when BY is the next word; spaces and comments may stand between
            // them.
            size_t j = i + 1;
            while (j < toks.size() && (toks[j].kind == Tok::Space || toks[j].kind == Tok::Comment)) ++j;
            if (j < toks.size() && isKw(toks[j], "BY")) {
                o.orderBy = at;
                o.orderByEnd = size_t(toks[j].text.data() - sql.data()) + toks[j].text.size();
            }
        }
    }
    return o;
}

// Names come without the colon, in upper case as placeholder stores them, each once in order of
// first appearance. A ":x" inside a string, quoted name or comment is not a Param token and so is
// not listed.
std::vector<std::string> parameterNames(std::string_view sql) {
    std::vector<std::string> names;
    for (const Token& t : tokenize(sql)) {
        if (t.kind != Tok::Param) continue;
        std::string key = upper(t.text.substr(1));
        if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(std::move(key));
    }
    return names;
}

}  // namespace db
