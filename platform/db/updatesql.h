// UpdateSql: the three write statements of a cached dataset.
//
// In each statement a parameter named after a field takes the row's current
// value; a parameter named OLD_ + a field name takes the value as read.
#pragma once

#include <string>
#include <vector>

namespace db {

class UpdateSql {
public:
    std::vector<std::string> modifySql;
    std::vector<std::string> insertSql;
    std::vector<std::string> deleteSql;
};

}  // namespace db
