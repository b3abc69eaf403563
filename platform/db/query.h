// Query: a dataset filled by one statement, with typed named parameters.
//
// The statement is a list of lines in the Oracle dialect; changing it closes
// the query and rebuilds the parameter list, keeping the values of parameters
// whose names stay. Statement text is rewritten for the driver once and cached.
#pragma once

#include "platform/db/dataset.h"

#include <string>
#include <vector>

namespace db {

class Database;

class Param {
public:
    const std::string& name() const { return name_; }
    Type dataType() const { return type_; }
    const Variant& value() const { return value_; }
    // Each setter fixes the parameter's type. Converting a value that does not
    // fit the type (a text that is no number, for a float) throws Error.
    void setValue(const Variant& v);  // keeps the declared type when one is set
    void setAsString(const std::string& s);
    void setAsFloat(double d);
    void setAsInteger(int64_t i);
    void setAsDateTime(DateTime d);
    void setAsBoolean(bool b);
    void setDataType(Type t);
    void clear() { value_ = Variant(); bound_ = true; }
    bool bound() const { return bound_; }

private:
    friend class Query;
    std::string name_;
    Type type_ = Type::Null;  // Null: not declared yet
    Variant value_;
    bool bound_ = false;      // a statement with an unassigned parameter is refused
};

class Query : public Dataset {
public:
    explicit Query(std::string name = {});
    ~Query() override;

    // The database, by name (resolved in the default session at open) or directly.
    void setDatabaseName(const std::string& name);
    const std::string& databaseName() const { return databaseName_; }
    void setDatabase(Database* db);
    Database* database() override;

    // Statement as lines.
    const std::vector<std::string>& sql() const { return sql_; }
    void setSql(const std::vector<std::string>& lines);
    void setSqlText(const std::string& text);  // split at line breaks
    void addLine(const std::string& line);
    void clearSql();
    std::string sqlText() const;  // lines joined with "\n"

    int paramCount() const { return int(params_.size()); }
    Param& param(int i) { return params_[size_t(i)]; }
    Param& paramByName(const std::string& name);  // without case; throws when absent
    Param* findParam(const std::string& name);

    // Runs a statement that returns no rows; returns the rows it touched.
    int64_t execSQL();

private:
    void doOpen() override;
    void sqlChanged();
    std::vector<Variant> valuesByName(const struct Rewritten& r);
    std::shared_ptr<const struct Rewritten> prepared();

    std::string databaseName_;
    Database* db_ = nullptr;
    std::vector<std::string> sql_;
    std::vector<Param> params_;
    std::shared_ptr<const struct Rewritten> rewritten_;
    const Dialect* rewrittenFor_ = nullptr;  // the rules rewritten_ follows
};

}  // namespace db
