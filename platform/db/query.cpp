/*
 * Keeps a statement with its typed parameters and runs it on a database, either to fill the
 * dataset or to count the rows touched. Every change of the text goes through sqlChanged, which
 * closes the rows, drops the cached rewrite and rebuilds the parameters. Opening and execSQL share
 * one path: prepared() gives the rewritten text, valuesByName the values in its order, and
 * runRewritten sends both. A successful open also ties the query to its database through
 * attachedDb_.
 */
#include "platform/db/query.h"

#include "platform/db/database.h"
#include "platform/db/error.h"

#include "platform/db/names.h"

namespace db {

// ------------------------------------------------------------------ Param

void Param::setDataType(Type t) {
    type_ = t;
    // Converts the held value to the new type through a copy, because setValue assigns value_
    // while it still reads its argument. A null value has nothing to convert, so only the type
    // changes.
    if (!value_.isNull()) setValue(Variant(value_));
}

void Param::setValue(const Variant& v) {
    bound_ = true;
    // A parameter with no declared type takes the type of its first non-null value; a null leaves
    // a declared type as it is.
    if (v.isNull() || type_ == Type::Null || type_ == v.type()) {
        value_ = v;
        if (type_ == Type::Null) type_ = v.type();
        return;
    }
    if (v.type() == Type::Text && v.textView().empty()) {
        value_ = Variant();  // '' is NULL whatever the declared type
        return;
    }
    try {
        switch (type_) {
            case Type::Int: value_ = Variant(v.toInt()); break;
            case Type::Float: value_ = Variant(v.toDouble()); break;
            case Type::Text: value_ = Variant(v.toString()); break;
            case Type::Date: value_ = Variant(v.toDateTime()); break;
            case Type::Bool: value_ = Variant(v.toBool()); break;
            case Type::Null: value_ = v; break;
        }
    } catch (const Error&) {
        throw Error("'" + v.toString() + "' is not a valid " + typeName(type_) + " value for parameter '" +
                    name_ + "'");
    }
}

// The typed setters replace the declared type instead of converting to it: on a Float parameter,
// "1.5" set here makes it Text, while setValue would keep it Float and store the number.
void Param::setAsString(const std::string& s) {
    type_ = Type::Text;
    value_ = Variant(s);
    bound_ = true;
}
void Param::setAsFloat(double d) {
    type_ = Type::Float;
    value_ = Variant(d);
    bound_ = true;
}
void Param::setAsInteger(int64_t i) {
    type_ = Type::Int;
    value_ = Variant(i);
    bound_ = true;
}
void Param::setAsDateTime(DateTime d) {
    type_ = Type::Date;
    value_ = Variant(d);
    bound_ = true;
}
void Param::setAsBoolean(bool b) {
    type_ = Type::Bool;
    value_ = Variant(b);
    bound_ = true;
}

// ------------------------------------------------------------------ Query

Query::Query(std::string name) : Dataset(std::move(name)) {}

Query::~Query() {
    // Rows go before the database link; the base destructor unregisters.
    close();
}

void Query::setDatabaseName(const std::string& name) {
    close();
    if (attachedDb_) attachedDb_->removeDataset(this);
    attachedDb_ = nullptr;
    db_ = nullptr;
    databaseName_ = name;
}

void Query::setDatabase(Database* db) {
    close();
    if (attachedDb_) attachedDb_->removeDataset(this);
    attachedDb_ = nullptr;
    db_ = db;
    databaseName_ = db ? db->databaseName() : std::string();
}

// The database of the last successful open wins until setDatabase or setDatabaseName detaches it;
// then the one set directly, then a lookup by name. Null when nothing was set.
Database* Query::database() {
    if (attachedDb_) return attachedDb_;
    if (db_) return db_;
    if (databaseName_.empty()) return nullptr;
    return Session::defaultSession().findDatabase(databaseName_);
}

void Query::setSql(const std::vector<std::string>& lines) {
    sql_ = lines;
    sqlChanged();
}

void Query::setSqlText(const std::string& text) {
    sql_.clear();
    size_t b = 0;
    // The bound is inclusive, so text after the last break counts as a line even when empty: "a\n"
    // gives "a" and "", and an empty text gives one empty line.
    while (b <= text.size()) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(b, e - b);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        sql_.push_back(std::move(line));
        b = e + 1;
    }
    sqlChanged();
}

void Query::addLine(const std::string& line) {
    sql_.push_back(line);
    sqlChanged();
}

void Query::clearSql() {
    sql_.clear();
    sqlChanged();
}

std::string Query::sqlText() const {
    std::string t;
    for (size_t i = 0; i < sql_.size(); ++i) {
        if (i) t += '\n';
        t += sql_[i];
    }
    return t;
}

// Replaces the whole parameter list, so a Param reference or pointer obtained earlier must not be
// used after the text changes. Text that cannot be parsed yet leaves the list empty, so values
// belong after the last line is added.
void Query::sqlChanged() {
    close();
    rewritten_.reset();
    // Values of parameters whose names stay are kept.
    std::vector<Param> next;
    std::vector<std::string> names;
    try {
        names = parameterNames(sqlText());
    } catch (const Error&) {
        // Incomplete text while lines are being added; the statement is read again at open.
    }
    for (const auto& n : names) {
        Param p;
        if (Param* old = findParam(n)) p = *old;
        // The match ignores case, so the parameter takes the spelling of the new text.
        p.name_ = n;
        next.push_back(std::move(p));
    }
    params_ = std::move(next);
}

Param* Query::findParam(const std::string& name) {
    for (auto& p : params_)
        if (names::same(p.name_, name)) return &p;
    return nullptr;
}

Param& Query::paramByName(const std::string& name) {
    if (Param* p = findParam(name)) return *p;
    throw Error("Parameter '" + name + "' not found");
}

std::shared_ptr<const Rewritten> Query::prepared() {
    Database* db = database();
    if (!db) throw Error("Unknown database: " + databaseName_);
    const Dialect& d = db->connection().dialect();
    // The rewrite holds for one dialect only: moving the query to a database with another dialect
    // makes it anew, while one with the same dialect reuses it.
    if (!rewritten_ || rewrittenFor_ != &d) {
        if (sql_.empty()) throw Error("No SQL statement available");
        rewritten_ = rewrite(sqlText(), d);
        rewrittenFor_ = &d;
    }
    return rewritten_;
}

std::vector<Variant> Query::valuesByName(const Rewritten& r) {
    std::vector<Variant> v;
    v.reserve(r.names.size());
    for (const auto& n : r.names) {
        Param* p = findParam(n);
        // An unassigned parameter stops the statement before it is sent; clear() counts as
        // assigning null.
        if (!p || !p->bound_) throw Error("No value for parameter '" + n + "'");
        v.push_back(p->value_);
    }
    return v;
}

void Query::doOpen() {
    auto r = prepared();
    Database* db = database();
    if (!r->returnsRows) throw Error("The statement returns no rows: use execSQL");
    // Rows read in blocks come from a stream: other statements run between blocks.
    auto cursor = runRewritten(db->connection(), *r, valuesByName(*r), nullptr, blockRows > 0);
    std::vector<ColumnInfo> cols = cursor->columns();
    for (auto& c : cols) c.name = oracleColumnName(c.name, *r);
    defineFields(cols);
    // Registered only after the statement has run, so a failed open leaves no new link, and
    // reopening on the same database does not register twice.
    if (attachedDb_ != db) {
        if (attachedDb_) attachedDb_->removeDataset(this);
        attachedDb_ = db;
        db->addDataset(this);
    }
    // Rows held in memory share the texts that repeat down a column.
    cursor->shareTexts = std::make_unique<TextShare>(int(cols.size()));
    startReading(std::move(cursor));
}

int64_t Query::execSQL() {
    auto r = prepared();
    int64_t affected = 0;
    // prepared() has already thrown if there is no database. The cursor is not read, only held
    // until the count is returned.
    auto cursor = runRewritten(database()->connection(), *r, valuesByName(*r), &affected);
    return affected;
}

}  // namespace db
