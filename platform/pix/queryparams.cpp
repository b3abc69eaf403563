/*
 * Keeps parameters in an ordered list where names may repeat, and turns it into a query string and
 * back; lookups stop at the first match.
 */
#include "platform/pix/queryparams.h"

#include "platform/pix/text.h"

namespace pix {

// Later pairs of the same name stay as they are.
void QueryParams::setValue(const std::string& name, std::string value) {
  for (auto& p : pairs_)
    if (p.first == name) {
      p.second = std::move(value);
      return;
    }
  add(name, std::move(value));
}

std::string QueryParams::value(const std::string& name) const {
  for (const auto& p : pairs_)
    if (p.first == name) return p.second;
  return {};
}

std::string QueryParams::asURL() const {
  std::string out;
  for (const auto& [name, value] : pairs_) {
    if (name.empty()) continue;
    if (!out.empty()) out += '&';
    out += urlEncode(name);
    out += '=';
    out += urlEncode(value);
  }
  return out;
}

void QueryParams::setAsURL(std::string_view url) {
  pairs_.clear();
  if (!url.empty() && url.front() == '?') url.remove_prefix(1);
  while (!url.empty()) {
    const std::size_t amp = url.find('&');
    const std::string_view part = url.substr(0, amp);
    // Splitting comes before decoding, so an encoded & or = stays inside its name or value. Only
    // the first = separates: a=b=c gives a the value b=c.
    const std::size_t eq = part.find('=');
    if (!part.empty()) {
      if (eq == std::string_view::npos)
        add(urlDecode(part), {});
      else
        add(urlDecode(part.substr(0, eq)), urlDecode(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    url.remove_prefix(amp + 1);
  }
}

}  // namespace pix
