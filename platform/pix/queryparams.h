// Query parameters of a request: an ordered list of name/value pairs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pix {

class QueryParams {
 public:
  void add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }
  void setValue(const std::string& name, std::string value);  // replaces the first pair of that name, or adds
  std::string value(const std::string& name) const;
  void clear() { pairs_.clear(); }
  bool empty() const { return pairs_.empty(); }
  std::size_t size() const { return pairs_.size(); }
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

  // Each pair as URL-encoded name "=" URL-encoded value, joined by "&";
  // pairs with an empty name are skipped.
  std::string asURL() const;
  // Clears the list, drops one leading "?", splits on "&" and URL-decodes
  // names and values ("a=1&b" gives a=1 and b with an empty value).
  void setAsURL(std::string_view url);

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace pix
