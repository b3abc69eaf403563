#include "platform/pix/jsonfields.h"

#include <cstddef>
#include <utility>

namespace pix {

namespace {

// The parser's events, turned into a value the way the library's own DOM builder does,
// except for the members the fields do not list: their values, nested ones included,
// are counted through and dropped.
class FieldBuilder {
 public:
  explicit FieldBuilder(const std::vector<JsonField>& fields) : top_(&fields) {}

  Json result;

  bool null() { return value(nullptr); }
  bool boolean(bool b) { return value(b); }
  bool number_integer(Json::number_integer_t n) { return value(n); }
  bool number_unsigned(Json::number_unsigned_t n) { return value(n); }
  bool number_float(Json::number_float_t d, const Json::string_t&) { return value(d); }
  bool string(Json::string_t& s) { return value(s); }
  bool binary(Json::binary_t& b) { return value(std::move(b)); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    if (skipping_) return true;
    const Frame& f = frames_.back();
    if (!f.fields) return take(k, nullptr);
    for (const JsonField& field : *f.fields)
      if (field.name == k) return take(k, field.members.empty() ? nullptr : &field.members);
    skipNext_ = true;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;  // as Json::parse
  }

 private:
  // An object or array being built, and the fields its objects' members are taken by
  // (null: every member). Containers are only ever added to at the top of the stack, so
  // the pointers stay valid while they are on it.
  struct Frame {
    Json* container;
    const std::vector<JsonField>* fields;
  };

  bool take(Json::string_t& k, const std::vector<JsonField>* members) {
    // Like the library's builder: a repeated member is the same slot, written again.
    slot_ = &(*frames_.back().container)[k];
    nextFields_ = members;
    return true;
  }

  Json* put(Json&& v) {
    if (frames_.empty()) {
      result = std::move(v);
      return &result;
    }
    Json& c = *frames_.back().container;
    if (c.is_array()) {
      c.push_back(std::move(v));
      return &c.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  // Whether the value starting now is dropped (inside a dropped value, or the value of
  // a member not taken).
  bool dropping() {
    if (skipping_) return true;
    if (!skipNext_) return false;
    skipNext_ = false;
    return true;
  }

  template <class V>
  bool value(V&& v) {
    if (!dropping()) put(Json(std::forward<V>(v)));
    return true;
  }

  bool open(Json::value_t type) {
    if (skipping_ || skipNext_) {
      skipNext_ = false;
      ++skipping_;
      return true;
    }
    const std::vector<JsonField>* fields = top_;
    if (!frames_.empty()) fields = frames_.back().container->is_array() ? frames_.back().fields : nextFields_;
    frames_.push_back({put(Json(type)), fields});
    return true;
  }

  bool close() {
    if (skipping_) --skipping_;
    else frames_.pop_back();
    return true;
  }

  const std::vector<JsonField>* top_;
  std::vector<Frame> frames_;
  Json* slot_ = nullptr;                               // the member whose value comes next
  const std::vector<JsonField>* nextFields_ = nullptr;  // the fields of that value's members
  bool skipNext_ = false;                              // the value that comes next is dropped
  std::size_t skipping_ = 0;                           // depth inside a dropped value
};

}  // namespace

Json parseFields(const std::string& text, const std::vector<JsonField>& fields) {
  FieldBuilder builder(fields);
  Json::sax_parse(text, &builder);
  return std::move(builder.result);
}

}  // namespace pix
