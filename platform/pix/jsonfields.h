// Parsing only the members of a JSON answer that a reader takes. The whole text is
// still parsed and checked as JSON (a malformed text throws as Json::parse does), but
// the values of members nobody reads are dropped as they are parsed instead of being
// built and freed: in an answer of the PSP that is most of the cost of the parse.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pix {

using Json = nlohmann::ordered_json;

// A member a reader takes, and for an object (or the objects of an array) the members
// taken from it; with none listed the member's value is taken whole.
struct JsonField {
  std::string name;
  std::vector<JsonField> members;
};

// The value of `text` with, in its objects, only the members `fields` lists (top level
// first, then as each field's members say); a repeated member keeps its last value, as
// Json::parse does. Nesting depth is the caller's to check before.
Json parseFields(const std::string& text, const std::vector<JsonField>& fields);

}  // namespace pix
