/*
 * Turns typed values into SOAP request envelopes and reads SOAP answers back into typed values,
 * guided by the type descriptions of the registry. A request goes through writeRequest, which
 * builds a pugixml document, lets Writer recurse over value, object and array, and serialises it
 * with save. An answer goes through bodyOf, which throws a Fault or returns the body, and then
 * readValue recurses over the elements with one ReadState that carries the reference index and the
 * limits for the whole answer. Document style qualifies elements by namespace, while RPC style
 * leaves them unqualified and marks their types. Objects read are owned by the caller, or by the
 * Response until takeResult hands the result over.
 */
#include "platform/soap/envelope.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "platform/soap/registry.h"

namespace soap {
namespace {

// ---- small helpers --------------------------------------------------------------------

// What follows the first colon, if any. One pass: names are short, and a reader takes
// the local name of every element and attribute it looks at.
std::string_view localName(const char* name) {
    // "soap:Body" gives "Body" and "Body" gives itself. The scan then runs on to the terminator,
    // so that the length comes from the same pass.
    const char* local = name;
    const char* p = name;
    for (; *p; ++p)
        if (*p == ':') {
            local = ++p;
            break;
        }
    while (*p) ++p;
    // The view points into `name` itself, so it lives only as long as the document or string that
    // holds the name.
    return {local, static_cast<std::size_t>(p - local)};
}

// Whether a local name is `name` followed by `suffix` ("ConsultaCep" "Response").
bool named(std::string_view local, std::string_view name, std::string_view suffix = {}) {
    // The sizes are compared first, which keeps both substr calls in range and refuses longer
    // names such as "ConsultaCepResponse2".
    return local.size() == name.size() + suffix.size() && local.substr(0, name.size()) == name &&
           local.substr(name.size()) == suffix;
}

// Looks at direct children only and ignores prefixes, so an answer may bind any prefix to its
// namespaces. The first match wins; without one the null node comes back, whose text and children
// read as empty.
pugi::xml_node childNamed(pugi::xml_node parent, std::string_view local, std::string_view suffix = {}) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && named(localName(c.name()), local, suffix)) return c;
    return {};
}

pugi::xml_node firstElement(pugi::xml_node parent) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return c;
    return {};
}

// An absent attribute and an empty one both give an empty view. Callers that must tell them apart
// need a flag, as ValueAttributes keeps.
std::string_view attributeLocal(pugi::xml_node el, std::string_view local) {
    for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute())
        if (localName(a.name()) == local) return a.value();
    return {};
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Collects bytes in `acc` and takes six bits at a time from the top; `bits` counts those not yet
// written. The single byte 77 gives 19 ("T"), leaves the two bits 01, which are padded to 16
// ("Q"), and ends as "TQ==".
std::string base64(const Array& bytes) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const Value& b : bytes) {
        // Bits already written are never cleared: they move up and out of the unsigned
        // accumulator, and the mask of 63 hides them until then.
        acc = (acc << 8) | static_cast<std::uint8_t>(b.i);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kB64[(acc >> bits) & 63];
        }
    }
    if (bits > 0) out += kB64[(acc << (6 - bits)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

// The reverse of base64. "TQ==" puts 19 and 16 into `acc` as 1232; with 12 bits held, shifting
// right by 4 gives 77, and the four bits left over are dropped as padding.
ArrayRef unbase64(std::string_view text) {
    auto out = std::make_shared<Array>();
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        // White space is skipped because services may wrap long base64 text over several lines.
        if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        const char* p = std::strchr(kB64, c);
        // strchr also finds the terminator of kB64, so a zero character would pass as index 64
        // without the test of `c`.
        if (!p || !c) throw EnvelopeError("invalid base64 text");
        acc = (acc << 6) | static_cast<std::uint32_t>(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(Value::ofInt((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// to_chars writes the shortest text that reads back as the same double, whatever the locale. The
// special values are handled first because XML Schema spells them NaN, INF and -INF.
std::string doubleText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    // to_chars writes no terminator, so the string is cut at the end pointer it returns.
    return std::string(buf, r.ptr);
}

bool isIntegerKind(Kind k) { return k == Kind::Integer || k == Kind::SmallInt || k == Kind::Byte || k == Kind::Int64; }

// The form follows the tag the value carries, not the declared type. The type matters for a null,
// which becomes the zero of its kind, and for the error message.
std::string scalarText(const TypeInfo& t, const Value& v) {
    switch (v.tag) {
        case Value::Tag::Text: return v.text;
        case Value::Tag::Int: return std::to_string(v.i);
        case Value::Tag::Bool: return v.b ? "true" : "false";
        case Value::Tag::Float: return doubleText(v.f);
        case Value::Tag::Object:
            if (auto* d = dynamic_cast<TXSDecimal*>(v.obj)) return d->text();
            if (auto* d = dynamic_cast<TXSDateTime*>(v.obj)) return d->text();
            break;
        case Value::Tag::Null:
            if (isIntegerKind(t.kind)) return "0";
            if (t.kind == Kind::Boolean) return "false";
            if (t.kind == Kind::Double) return "0";
            return "";
        case Value::Tag::Array: break;
    }
    throw EnvelopeError(std::string("no text form for a value of ") + t.name);
}

// Reads the text of one element as a simple value of type `t`. Bad text ends in an EnvelopeError
// that names the element and quotes the text; `where` serves that message alone. Decimals and
// dates come back as new objects that the caller has to free.
Value parseScalar(const TypeInfo& t, std::string_view text, pugi::xml_node where) {
    // Never returns; the Value return type just lets the branches below write `return fail(...)`.
    auto fail = [&](const char* what) -> Value {
        throw EnvelopeError(std::string(what) + " in <" + where.name() + ">: \"" + std::string(text) + "\"");
    };
    switch (t.kind) {
        case Kind::String: case Kind::WideString: case Kind::Enumeration: case Kind::Text: case Kind::XmlDocument: {
            Value v = Value::ofText(std::string(text));
            try {
                checkValue(t, v);
            } catch (const std::invalid_argument& e) {
                // checkValue reports with std::invalid_argument, which stands for wrong arguments
                // of the caller. Here the answer is at fault, so the error changes its type.
                return fail(e.what());
            }
            return v;
        }
        case Kind::Integer: case Kind::SmallInt: case Kind::Byte: case Kind::Int64: {
            std::int64_t n = 0;
            std::string_view s = text;
            // from_chars takes a minus sign but no plus sign, while XML Schema integers allow
            // "+5".
            if (!s.empty() && s[0] == '+') s.remove_prefix(1);
            auto r = std::from_chars(s.data(), s.data() + s.size(), n);
            // The whole text must be used up: "12a" stops after two characters and is refused, as
            // are an empty text and a number beyond 64 bits.
            if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return fail("not an integer");
            Value v = Value::ofInt(n);
            try {
                checkValue(t, v);
            } catch (const std::invalid_argument& e) {
                return fail(e.what());
            }
            return v;
        }
        case Kind::Boolean:
            if (text == "true" || text == "1") return Value::ofBool(true);
            if (text == "false" || text == "0") return Value::ofBool(false);
            return fail("not a Boolean");
        case Kind::Double: {
            if (text == "NaN") return Value::ofFloat(std::nan(""));
            if (text == "INF") return Value::ofFloat(HUGE_VAL);
            if (text == "-INF") return Value::ofFloat(-HUGE_VAL);
            double d = 0;
            auto r = std::from_chars(text.data(), text.data() + text.size(), d);
            if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return fail("not a number");
            return Value::ofFloat(d);
        }
        case Kind::Decimal:
            // The text is tested before the object is made, so refused text leaves nothing to
            // free.
            if (!TXSDecimal::valid(text)) return fail("not a decimal");
            return Value::ofObject(new TXSDecimal(text));
        case Kind::DateTime:
            if (!TXSDateTime::valid(text)) return fail("not a date and time");
            return Value::ofObject(new TXSDateTime(text));
        default: break;
    }
    return fail("not a simple value");
}

// One RPC port type makes the whole unit RPC. This decides the style of envelopes that carry a
// bare object and have no port type to ask; writeRequest goes by its own port.
bool isRpc(const UnitDef& unit) {
    for (std::uint16_t p = 0; p < unit.portCount; ++p)
        if (unit.ports[p].style == Style::Rpc) return true;
    return false;
}

// The nearest name wins: the one given at the member or parameter, then the array type's own, then
// the item type's XML name.
const char* itemNameOf(const ArrayDef& a, const char* override) {
    if (override) return override;
    if (a.itemXmlName) return a.itemXmlName;
    return a.item->xmlName;
}

// A Variant has no fixed type, so its name comes from the value held: an Int is sent as xsd:int,
// which readValue maps back to an integer. Other kinds are named by the declared type alone.
const char* xsdTypeName(const TypeInfo& t, const Value& v) {
    if (t.kind == Kind::Variant) {
        switch (v.tag) {
            case Value::Tag::Int: return "xsd:int";
            case Value::Tag::Bool: return "xsd:boolean";
            case Value::Tag::Float: return "xsd:double";
            default: return "xsd:string";
        }
    }
    switch (t.kind) {
        case Kind::String: case Kind::WideString: case Kind::Text: case Kind::Enumeration: return "xsd:string";
        case Kind::Integer: return "xsd:int";
        case Kind::SmallInt: return "xsd:short";
        case Kind::Byte: return "xsd:unsignedByte";
        case Kind::Int64: return "xsd:long";
        case Kind::Boolean: return "xsd:boolean";
        case Kind::Double: return "xsd:double";
        case Kind::Decimal: return "xsd:decimal";
        case Kind::DateTime: return "xsd:dateTime";
        default: return "xsd:anyType";
    }
}

// ---- writer -----------------------------------------------------------------------------

class Writer {
public:
    explicit Writer(bool rpc) : rpc_(rpc) {}

    // Declares a default namespace only where it differs from the one in force. An empty `ns`
    // under a qualified parent therefore writes xmlns="", which takes the child out of the
    // parent's namespace. RPC elements get no default namespace at all.
    pugi::xml_node element(pugi::xml_node parent, const char* name, const std::string& ns, const std::string& scope) {
        pugi::xml_node el = parent.append_child(name);
        if (!rpc_ && ns != scope) el.append_attribute("xmlns") = ns.c_str();
        return el;
    }

    void nil(pugi::xml_node el) { el.append_attribute("xsi:nil") = "true"; }

    // Writes value `v` of type `t` into `el`; `scope` is the default namespace in force there.
    void value(pugi::xml_node el, const TypeInfo& t, const Value& v, const std::string& scope, const char* itemName) {
        // Must come before the branches below, which follow v.obj and v.arr unchecked. A null of a
        // plain kind goes on and is written as its zero value by scalarText.
        if (v.isNull() && (isObjectKind(t.kind) || t.kind == Kind::Array || t.kind == Kind::Variant)) {
            nil(el);
            return;
        }
        if (t.kind == Kind::Class) return object(el, *dynamic_cast<DataObject*>(v.obj), scope);
        if (t.kind == Kind::Array) return array(el, asArray(t), v, scope, itemName);
        if (rpc_ || t.kind == Kind::Variant) el.append_attribute("xsi:type") = xsdTypeName(t, v);
        std::string text = scalarText(t, v);
        if (!text.empty()) el.text().set(text.c_str());
    }

    // Writes the members in index order into `el`, which the caller has already named. Members
    // that storedAt refuses are left out entirely.
    void object(pugi::xml_node el, const DataObject& o, const std::string& scope) {
        if (rpc_) typeAttribute(el, o.classDef(), o.classDef().xmlName);
        for (std::size_t k = 0; k < o.memberCount(); ++k) {
            if (!o.storedAt(k)) continue;
            const MemberRef& ref = o.member(k);
            const MemberDef& m = *ref.def;
            const Value& v = o.at(k);
            // The namespace belongs to the owner recorded with the member, so members of one
            // object may differ in namespace.
            const std::string& ns = (m.options & xoUnqualified) || rpc_ ? empty_ : namespaceOf(*ref.owner);
            const TypeInfo& t = *m.type;
            if (t.kind == Kind::XmlDocument) {
                if (v.text.empty()) continue;
                pugi::xml_document d;
                if (!d.load_string(v.text.c_str())) throw EnvelopeError(std::string("member ") + m.name + " holds no XML document");
                // The root element of the held document takes the place of an element named after
                // the member. This mirrors readMember, which keeps the matched element whole.
                // append_copy is a deep copy, so `d` may end here.
                el.append_copy(d.document_element());
                continue;
            }
            // An unbounded array has no element of its own: the items a and b of member M become
            // two M elements side by side, and an empty array writes nothing.
            if (t.kind == Kind::Array && (m.options & xoUnbounded)) {
                if (v.isNull()) continue;
                const TypeInfo& item = *asArray(t).item;
                for (const Value& e : *v.arr) {
                    pugi::xml_node c = element(el, m.name, ns, scope);
                    value(c, item, e, ns, nullptr);
                }
                continue;
            }
            // Without xoNillable a null object or array is omitted; with it, the element is
            // written and value marks it nil.
            if (v.isNull() && (isObjectKind(t.kind) || t.kind == Kind::Array) && !(m.options & xoNillable)) continue;
            pugi::xml_node c = element(el, m.name, ns, scope);
            value(c, t, v, ns, m.itemName);
        }
    }

    void array(pugi::xml_node el, const ArrayDef& a, const Value& v, const std::string& scope, const char* itemName) {
        const TypeInfo& item = *a.item;
        // An array of bytes travels as one base64 text instead of one element for each byte.
        if (item.kind == Kind::Byte) {
            if (rpc_) el.append_attribute("xsi:type") = "xsd:base64Binary";
            el.text().set(base64(*v.arr).c_str());
            return;
        }
        const char* name = itemNameOf(a, itemName);
        // SOAP encoding wants the item type and the length up front, for example "xsd:int[3]", or
        // "ns2:" with the type's XML name for classes and enumerations. Items are then called
        // "item", whatever name was registered.
        if (rpc_) {
            el.append_attribute("xsi:type") = "SOAP-ENC:Array";
            std::string itemType;
            if (item.kind == Kind::Class || item.kind == Kind::Enumeration) itemType = declare(el, item) + ":" + item.xmlName;
            else itemType = xsdTypeName(item, Value());
            el.append_attribute("SOAP-ENC:arrayType") = (itemType + "[" + std::to_string(v.arr->size()) + "]").c_str();
            name = "item";
        }
        const std::string& ns = rpc_ ? empty_ : namespaceOf(a);
        for (const Value& e : *v.arr) {
            pugi::xml_node c = element(el, name, ns, scope);
            value(c, item, e, ns, nullptr);
        }
    }

    // Makes a fresh prefix and declares it on `el`, where the attribute that uses it must go as
    // well. The counter never goes back, so the prefixes of one Writer stay distinct; the first is
    // ns2.
    std::string declare(pugi::xml_node el, const TypeInfo& t) {
        std::string prefix = "ns" + std::to_string(++counter_);
        el.append_attribute(("xmlns:" + prefix).c_str()) = namespaceOf(t).c_str();
        return prefix;
    }

    void typeAttribute(pugi::xml_node el, const TypeInfo& t, const char* xmlName) {
        std::string prefix = declare(el, t);
        el.append_attribute("xsi:type") = (prefix + ":" + xmlName).c_str();
    }

private:
    bool rpc_;
    int counter_ = 1;  // ns1 is the operation's
    const std::string empty_;
};

// Creates the declaration and the envelope with the prefixes that Writer and its callers use
// without declaring them: soap, xsi, xsd and, for RPC, SOAP-ENC. The caller appends the header
// before the body.
pugi::xml_node envelope(pugi::xml_document& doc, const char* encoding, bool rpc) {
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = (encoding && *encoding) ? encoding : "utf-8";
    pugi::xml_node env = doc.append_child("soap:Envelope");
    env.append_attribute("xmlns:soap") = kSoapEnvelopeNs;
    env.append_attribute("xmlns:xsi") = kXsiNs;
    env.append_attribute("xmlns:xsd") = kXsdNs;
    if (rpc) env.append_attribute("xmlns:SOAP-ENC") = kSoapEncodingNs;
    return env;
}

bool latin1(const char* encoding) {
    return encoding && (strcasecmp(encoding, "ISO-8859-1") == 0 || strcasecmp(encoding, "latin1") == 0);
}

// pugixml holds text as UTF-8 and converts it here for Latin-1. Raw format adds no indentation, so
// no white space slips in between elements.
std::string save(const pugi::xml_document& doc, const char* encoding) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, latin1(encoding) ? pugi::encoding_latin1 : pugi::encoding_utf8);
    return out.str();
}

// A unit without port types gives "", which envelope turns into utf-8.
const char* unitEncoding(const UnitDef& unit) { return unit.portCount ? unit.ports[0].encoding : ""; }

// ---- reader -------------------------------------------------------------------------------

// What one answer may cost the reader. Without references every element is read at
// most once, so the answer's size bounds the work; references (href="#id") may point at
// one element many times, and are held to twice the answer's own elements.
constexpr int kMaxDepth = 64;
// Serves twice: as the first limit once references appear, and as the allowance added to twice the
// element count.
constexpr std::size_t kSpareValues = 10000;

[[noreturn]] void invalid(const std::string& why) { throw EnvelopeError("resposta SOAP inválida: " + why); }

// The answer being read: SOAP-encoded answers may carry a value elsewhere in the body, as
// an element with an id that an href="#id" refers to (multi-reference values).
struct ReadState {
    using Id = std::pair<std::string_view, pugi::xml_node>;
    // Stays null for a plain document, which switches references off in dereference.
    pugi::xml_node body;
    bool indexed = false;
    std::vector<Id> ids;                   // the body's top-level elements by id, sorted; the first of an id counts
    // Works as a stack: ValueGuard pushes a target when a reference is followed and pops it when
    // that value is done.
    std::vector<pugi::xml_node> following;  // referenced elements being read now
    int depth = 0;
    std::size_t values = 0;
    std::size_t maxValues = SIZE_MAX;  // set once the answer turns out to use references
    bool counted = false;              // maxValues is the one from the body's element count

    // The ids of the body's top-level elements. Until the values read pass kSpareValues
    // the limit on values cannot be reached, so the body's elements are counted only then.
    void index() {
        indexed = true;
        for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                if (std::string_view id = attributeLocal(c, "id"); !id.empty()) ids.emplace_back(id, c);
        // The sort has to be stable: elements with the same id keep document order, so the
        // lower_bound in find lands on the first of them.
        std::stable_sort(ids.begin(), ids.end(), [](const Id& a, const Id& b) { return a.first < b.first; });
        maxValues = kSpareValues;
    }

    pugi::xml_node find(std::string_view id) const {
        auto it = std::lower_bound(ids.begin(), ids.end(), id, [](const Id& e, std::string_view k) { return e.first < k; });
        return it != ids.end() && it->first == id ? it->second : pugi::xml_node();
    }

    // The values read passed maxValues: the first time, the limit becomes twice the body's
    // elements (and the spare); past that, the answer is refused.
    void tooManyValues() {
        // With 3000 elements in the body, value 10001 raises the limit to 2 * 3000 + 10000 =
        // 16000, and value 16001 is refused. Counting once is enough, as the document does not
        // change while it is read.
        if (!counted) {
            counted = true;
            maxValues = 2 * elementCount() + kSpareValues;
            if (values <= maxValues) return;
        }
        invalid("as referências multiplicam a resposta além de " + std::to_string(maxValues) + " valores");
    }

    // Walks the tree in document order without recursion, so deep nesting costs no stack. After a
    // node without children it climbs until some ancestor has a next sibling; reaching the body
    // again ends the walk. The body itself is not counted.
    std::size_t elementCount() const {
        std::size_t elements = 0;
        for (pugi::xml_node n = body.first_child(); n;) {
            if (n.type() == pugi::node_element) ++elements;
            if (n.first_child()) {
                n = n.first_child();
                continue;
            }
            while (n && n != body && !n.next_sibling()) n = n.parent();
            if (!n || n == body) break;
            n = n.next_sibling();
        }
        return elements;
    }
};

// The attributes a value's reading looks at, found in one pass (the first of a name counts).
struct ValueAttributes {
    // Views into the document's own text, valid while the document lives.
    std::string_view href, nil;
    bool hasHref = false, hasNil = false;
    explicit ValueAttributes(pugi::xml_node el) {
        for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = localName(a.name());
            // The flags, not the views, record what was seen, so a first attribute with an empty
            // value still shuts out later ones.
            if (!hasHref && name == "href") href = a.value(), hasHref = true;
            else if (!hasNil && name == "nil") nil = a.value(), hasNil = true;
        }
    }
    bool isNil() const { return nil == "true" || nil == "1"; }
};

// The element a reference (href="#id") points at; null when `href` is no reference.
pugi::xml_node dereference(ReadState& s, std::string_view href) {
    // A reference needs "#" and at least one more character. Any other href, such as a full
    // address, is no reference, and the element is then read in place.
    if (href.size() < 2 || href[0] != '#' || !s.body) return {};
    // Built at the first reference, so answers without any pay nothing for the index and keep the
    // unlimited maxValues.
    if (!s.indexed) s.index();
    pugi::xml_node target = s.find(href.substr(1));
    if (!target) throw EnvelopeError("unresolved reference " + std::string(href));
    return target;
}

// One value being read: its depth, the count of values, and the referenced element it
// follows (a reference back to an element being read would never end).
class ValueGuard {
public:
    explicit ValueGuard(ReadState& s) : s_(s) {
        // The outermost value has depth 1, so 64 nested values are read and the 65th is refused.
        // If the constructor throws, the destructor does not run and `depth` stays raised; the
        // catch blocks of the reader free and rethrow, so the reading ends there.
        if (++s_.depth > kMaxDepth) invalid("aninhamento acima de " + std::to_string(kMaxDepth) + " níveis");
        if (++s_.values > s_.maxValues) s_.tooManyValues();
    }
    // Only targets still being read count as a circle. Two members may refer to the same element
    // one after the other, and each gets an object of its own.
    void follow(pugi::xml_node target) {
        for (const pugi::xml_node& n : s_.following)
            if (n == target) invalid("referência circular a #" + std::string(attributeLocal(target, "id")));
        s_.following.push_back(target);
        // Set after the push, so the destructor pops only what this guard put there.
        following_ = true;
    }
    ~ValueGuard() {
        --s_.depth;
        if (following_) s_.following.pop_back();
    }
    ValueGuard(const ValueGuard&) = delete;
    ValueGuard& operator=(const ValueGuard&) = delete;

private:
    ReadState& s_;
    bool following_ = false;
};

Value readValue(ReadState& s, pugi::xml_node el, const TypeInfo& t);

// A repeated element: the last one counts, and what the earlier one made is freed (a
// setter never frees what it replaces). Only objects and arrays hold such things; kept
// out of readMember, which runs for every member.
void replaceRepeated(DataObject& o, std::size_t k, const TypeInfo& t, Value& v) {
    // Taken before setAt, which overwrites the slot, and freed only after setAt has succeeded: if
    // the setter throws, the object still holds the earlier value, and the new one is freed
    // instead.
    Value earlier = o.at(k);
    try {
        o.setAt(k, v);
    } catch (...) {
        freeValue(t, v);
        throw;
    }
    freeValue(t, earlier);
}

// Reads the element `c` into member `k`. Until setAt succeeds the new value belongs to this
// function, so a throwing setter must not lose it.
void readMember(ReadState& s, DataObject& o, std::size_t k, pugi::xml_node c) {
    const MemberDef& m = *o.member(k).def;
    const TypeInfo& t = *m.type;
    if (t.kind == Kind::XmlDocument) {
        // This `s` hides the ReadState. The element is kept as text with its own tags, and no
        // references in it are followed.
        std::ostringstream s;
        c.print(s, "", pugi::format_raw);
        o.setAt(k, Value::ofText(s.str()));
        return;
    }
    // Each occurrence adds one item. The first creates the array and stores it; later ones push
    // into the array the member already shares, with no further setAt.
    if (t.kind == Kind::Array && (m.options & xoUnbounded)) {
        const Value& cur = o.at(k);
        ArrayRef arr = cur.arr && o.storedAt(k) ? cur.arr : std::make_shared<Array>();
        Value item = readValue(s, c, *asArray(t).item);
        arr->push_back(std::move(item));
        if (!cur.arr) o.setAt(k, Value::ofArray(arr));
        return;
    }
    Value v = readValue(s, c, t);
    if (const Value::Tag held = o.at(k).tag; held == Value::Tag::Object || held == Value::Tag::Array)
        return replaceRepeated(o, k, t, v);
    if (v.tag == Value::Tag::Text) return o.setAt(k, std::move(v));  // a text holds nothing to free
    try {
        o.setAt(k, v);
    } catch (...) {
        freeValue(t, v);
        throw;
    }
}

// Matches child elements by local name, in whatever order they come. Members without an element
// keep what newObject gave them, and unknown elements are passed over unread, so they do not count
// towards the limits.
Value readObject(ReadState& s, pugi::xml_node el, const ClassDef& cls) {
    // Held by a unique_ptr until the end, so a member that fails to read destroys the half-filled
    // object.
    std::unique_ptr<DataObject> o(newObject(cls));
    for (pugi::xml_node c = el.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        int k = o->indexOf(localName(c.name()));
        if (k < 0) continue;  // members added to the contract after this binding
        readMember(s, *o, static_cast<std::size_t>(k), c);
    }
    return Value::ofObject(o.release());
}

// The centre of the reader: enters the value in the limits, follows a reference, settles nil and
// then reads by kind, coming back here for members and items. The caller owns any objects in the
// result.
Value readValue(ReadState& s, pugi::xml_node el, const TypeInfo& t) {
    ValueGuard guard(s);
    ValueAttributes attributes(el);
    // An element that refers to itself is read in place.
    if (pugi::xml_node target = dereference(s, attributes.href); target && target != el) {
        guard.follow(target);
        el = target;
        // From here on the target stands for the value, so nil is judged by the target's
        // attributes and not by those of the referring element.
        attributes = ValueAttributes(target);
    }
    if (attributes.isNil()) {
        // A nil plain value reads as its zero value, as a field would hold it.
        switch (t.kind) {
            case Kind::String: case Kind::WideString: case Kind::Text: case Kind::XmlDocument: return Value::ofText({});
            // An enumeration has no empty value, so nil becomes its first registered name.
            case Kind::Enumeration: return Value::ofText(asEnum(t).valueCount ? asEnum(t).values[0] : "");
            case Kind::Integer: case Kind::SmallInt: case Kind::Byte: case Kind::Int64: return Value::ofInt(0);
            case Kind::Boolean: return Value::ofBool(false);
            case Kind::Double: return Value::ofFloat(0);
            default: return Value::null();
        }
    }
    switch (t.kind) {
        case Kind::Class: return readObject(s, el, asClass(t));
        case Kind::Array: {
            const TypeInfo& item = *asArray(t).item;
            if (item.kind == Kind::Byte) return Value::ofArray(unbase64(el.text().get()));
            auto arr = std::make_shared<Array>();
            // `holder` shares the array being filled, so if a later item fails, freeing it
            // releases the items read so far.
            Value holder = Value::ofArray(arr);
            try {
                // Every child element is an item whatever its name, which accepts both registered
                // item names and RPC's "item".
                for (pugi::xml_node c = el.first_child(); c; c = c.next_sibling())
                    if (c.type() == pugi::node_element) arr->push_back(readValue(s, c, item));
            } catch (...) {
                freeValue(t, holder);
                throw;
            }
            return holder;
        }
        case Kind::Variant: {
            // A copy, because localName needs terminated text and `type` points into it. The
            // prefix is ignored: "xsd:int" and "s:int" both give "int".
            const std::string typeAttr(attributeLocal(el, "type"));
            std::string_view type = localName(typeAttr.c_str());
            std::string text = el.text().get();
            if (type == "int" || type == "long" || type == "short" || type == "byte" || type == "unsignedByte")
                return parseScalar(builtin::Int64, text, el);
            if (type == "boolean") return parseScalar(builtin::Boolean, text, el);
            if (type == "double" || type == "float") return parseScalar(builtin::Double, text, el);
            // An unknown type or none at all reads as text, so a Variant is not refused for its
            // type name.
            return Value::ofText(text);
        }
        // Here the element is a wrapper named after the parameter or result, so the document is
        // its first child element; for a member, readMember keeps the element itself.
        case Kind::XmlDocument: {
            pugi::xml_node d = firstElement(el);
            if (!d) return Value::ofText("");
            std::ostringstream s;
            d.print(s, "", pugi::format_raw);
            return Value::ofText(s.str());
        }
        // An element without text gives "", which is a valid string but is refused for numbers and
        // Booleans.
        default: return parseScalar(t, el.text().get(), el);
    }
}

pugi::xml_node parse(pugi::xml_document& doc, std::string_view xml) {
    // load_buffer copies the input, so nodes and views depend on `doc` and not on `xml`. The
    // default options drop text made up of white space alone, so such a string reads as empty.
    pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration);
    if (!r) throw EnvelopeError(std::string("malformed XML: ") + r.description() + " at offset " + std::to_string(r.offset));
    return doc.document_element();
}

// The returned node lives inside `doc`, which the caller must keep for as long as it reads.
pugi::xml_node bodyOf(pugi::xml_document& doc, std::string_view xml) {
    pugi::xml_node env = parse(doc, xml);
    if (localName(env.name()) != "Envelope") throw EnvelopeError("not a SOAP envelope");
    pugi::xml_node body = childNamed(env, "Body");
    if (!body) throw EnvelopeError("SOAP envelope without a body");
    pugi::xml_node first = firstElement(body);
    // A fault is looked for before any caller checks the element it expects, so a service error
    // surfaces as Fault and not as an unexpected element. Missing parts of the fault read as empty
    // text.
    if (first && localName(first.name()) == "Fault") {
        pugi::xml_node detail = childNamed(first, "detail");
        std::ostringstream d;
        if (detail)
            for (pugi::xml_node c = detail.first_child(); c; c = c.next_sibling()) c.print(d, "", pugi::format_raw);
        throw Fault(childNamed(first, "faultcode").text().get(), childNamed(first, "faultstring").text().get(), d.str());
    }
    return body;
}

}  // namespace

bool isRpcUnit(const UnitDef& unit) { return isRpc(unit); }

std::string writeObjectEnvelope(const DataObject& object) {
    const ClassDef& cls = object.classDef();
    const bool rpc = isRpc(*cls.unit);
    pugi::xml_document doc;
    pugi::xml_node body = envelope(doc, unitEncoding(*cls.unit), rpc).append_child("soap:Body");
    Writer w(rpc);
    const std::string& ns = namespaceOf(cls);
    // At the top no default namespace is in force, so the scope is empty and the class namespace
    // gets declared here; the members then inherit it through `ns`.
    pugi::xml_node el = w.element(body, cls.xmlName, ns, std::string());
    w.object(el, object, ns);
    return save(doc, unitEncoding(*cls.unit));
}

std::unique_ptr<DataObject> readObjectEnvelope(std::string_view xml, const ClassDef& cls) {
    pugi::xml_document doc;
    pugi::xml_node body = bodyOf(doc, xml);
    ReadState state;
    state.body = body;
    pugi::xml_node el = firstElement(body);
    if (!el) throw EnvelopeError("empty SOAP body");
    if (localName(el.name()) != cls.xmlName)
        throw EnvelopeError(std::string("expected <") + cls.xmlName + ">, found <" + el.name() + ">");
    // For a class, readValue returns either an object made by readObject or null for a nil
    // element. The unique_ptr takes ownership.
    Value v = readValue(state, el, cls);
    return std::unique_ptr<DataObject>(static_cast<DataObject*>(v.obj));
}

std::string writeRequest(const PortTypeDef& port, const OperationDef& op, const std::vector<Value>& args,
                         const DataObject* header) {
    // Arguments are matched by position and Out parameters take a place too. For In A, Out B, In C
    // the caller passes three values; the second is ignored, and the elements A and C are sent.
    if (args.size() != op.paramCount)
        throw std::invalid_argument(std::string(op.name) + " takes " + std::to_string(op.paramCount) + " arguments");
    const bool rpc = port.style == Style::Rpc;
    const std::string& iface = namespaceUri(*port.unit, port.ns);
    pugi::xml_document doc;
    pugi::xml_node env = envelope(doc, port.encoding, rpc);
    Writer w(rpc);
    // The header needs both the caller's object and a header class on the port type; otherwise no
    // header element is written.
    if (header && port.header) {
        pugi::xml_node h = env.append_child("soap:Header");
        const std::string& hns = namespaceUri(*port.unit, port.header->ns);
        pugi::xml_node el = w.element(h, port.header->name, hns, std::string());
        w.object(el, *header, hns);
    }
    pugi::xml_node body = env.append_child("soap:Body");
    pugi::xml_node opEl;
    if (rpc) {
        // Only the operation element carries the ns1 prefix, and its parameters stay unqualified.
        // This is why the counter of Writer starts at 1.
        opEl = body.append_child((std::string("ns1:") + op.name).c_str());
        opEl.append_attribute("xmlns:ns1") = iface.c_str();
        opEl.append_attribute("soap:encodingStyle") = kSoapEncodingNs;
    } else {
        opEl = w.element(body, op.name, iface, std::string());
    }
    for (std::uint16_t k = 0; k < op.paramCount; ++k) {
        const ParamDef& p = op.params[k];
        if (p.mode == ParamMode::Out) continue;
        const TypeInfo& t = *p.type;
        // Runs for omitted arguments too. Its std::invalid_argument is not caught here and reaches
        // the caller as such, unlike in parseScalar.
        checkValue(t, args[k].isNull() && (isObjectKind(t.kind) || t.kind == Kind::Array) ? Value() : args[k]);
        const bool unqualified = p.regOptions >= 0 && (p.regOptions & xoUnqualified);
        const std::string ns = rpc || unqualified ? std::string() : iface;
        if (args[k].isNull() && (isObjectKind(t.kind) || t.kind == Kind::Array)) {
            // Negative regOptions mean that none were registered: the parameter is then qualified,
            // and a null is sent as nil. With options registered, a null without xoNillable leaves
            // the element out.
            const bool nillable = p.regOptions < 0 ? true : (p.regOptions & xoNillable) != 0;
            if (!nillable) continue;
        }
        pugi::xml_node el = w.element(opEl, p.name, ns, rpc ? std::string() : iface);
        w.value(el, t, args[k], ns, p.itemName);
    }
    return save(doc, port.encoding);
}

// The source keeps `op`, so its destructor still runs over its values. Emptying them here is what
// prevents the same objects from being freed twice.
Response::Response(Response&& o) noexcept : op(o.op), result(std::move(o.result)), outs(std::move(o.outs)) {
    o.result = Value::null();
    o.outs.clear();
}

Response& Response::operator=(Response&& o) noexcept {
    if (this != &o) {
        // Destroying first frees what this Response held; the move constructor then rebuilds it in
        // place. Being noexcept, it cannot leave a destroyed object behind, and the test above
        // keeps self-assignment from destroying its own source.
        this->~Response();
        new (this) Response(std::move(o));
    }
    return *this;
}

// Frees by the declared types in `op`, so the operation's definition must outlive the Response.
// Without `op` there are no types to go by and nothing is freed.
Response::~Response() {
    if (!op) return;
    if (op->result) freeValue(*op->result, result);
    for (std::size_t k = 0; k < outs.size() && k < op->paramCount; ++k) freeValue(*op->params[k].type, outs[k]);
}

// Passes ownership to the caller; the null left behind keeps the destructor from freeing the
// result as well.
Value Response::takeResult() {
    Value v = std::move(result);
    result = Value::null();
    return v;
}

Response readResponse(const PortTypeDef& port, const OperationDef& op, std::string_view xml) {
    pugi::xml_document doc;
    pugi::xml_node body = bodyOf(doc, xml);
    // One state serves all out parameters and the result, so the limit on values covers the answer
    // as a whole.
    ReadState state;
    state.body = body;
    pugi::xml_node resp = firstElement(body);
    if (!resp) throw EnvelopeError(std::string("empty response to ") + op.name);
    if (!named(localName(resp.name()), op.name, "Response"))
        throw EnvelopeError(std::string("expected <") + op.name + "Response>, found <" + resp.name() + ">");
    // Filled step by step with `op` set first: if a later value fails, the destructor of `r` frees
    // those already read.
    Response r;
    r.op = &op;
    r.outs.resize(op.paramCount);
    for (std::uint16_t k = 0; k < op.paramCount; ++k) {
        const ParamDef& p = op.params[k];
        if (p.mode == ParamMode::In) continue;
        // An out parameter missing from the answer keeps its default value and raises no error.
        if (pugi::xml_node c = childNamed(resp, p.name)) r.outs[k] = readValue(state, c, *p.type);
    }
    if (op.result) {
        // The result's name comes from the registered options when there are any; otherwise it is
        // "return" in RPC style and the operation name with "Result" in document style, such as
        // "ConsultaCepResult".
        pugi::xml_node c = op.options >= 0              ? childNamed(resp, op.returnName)
                           : port.style == Style::Rpc ? childNamed(resp, "return")
                                                      : childNamed(resp, op.name, "Result");
        // RPC services may name the result differently, so the first element that is not an out
        // parameter is taken instead.
        if (!c && port.style == Style::Rpc) {
            for (pugi::xml_node e = firstElement(resp); e; e = e.next_sibling()) {
                bool isOut = false;
                for (std::uint16_t k = 0; k < op.paramCount; ++k)
                    if (op.params[k].mode != ParamMode::In && localName(e.name()) == op.params[k].name) isOut = true;
                if (e.type() == pugi::node_element && !isOut) {
                    c = e;
                    break;
                }
            }
        }
        if (c) r.result = readValue(state, c, *op.result);
    }
    return r;
}

// The root element is the result itself, with no envelope or wrapper around it. Out parameters get
// their places but no values, and without a result type the text is not even parsed.
Response readPlainResponse(const OperationDef& op, std::string_view xml) {
    Response r;
    r.op = &op;
    r.outs.resize(op.paramCount);
    if (!op.result) return r;
    pugi::xml_document doc;
    pugi::xml_node root = parse(doc, xml);
    ReadState state;  // no body: a plain document has no references
    r.result = readValue(state, root, *op.result);
    return r;
}

// The registry's default action goes before the port type's own; with neither, the action is
// empty.
std::string soapActionFor(const PortTypeDef& port, const OperationDef& op) {
    const auto* i = invokableRegistry().interfaceOf(port);
    std::string action = i ? std::string(i->defaultSoapAction) : (port.hasAction ? resolve(port.action) : std::string());
    const std::string marker = "%operationName%";
    // "urn:x#%operationName%" becomes "urn:x#ConsultaCep". The search goes on behind the inserted
    // name, so a name that contained the marker could not loop for ever.
    for (auto at = action.find(marker); at != std::string::npos; at = action.find(marker, at + std::strlen(op.name)))
        action.replace(at, marker.size(), op.name);
    return action;
}

}  // namespace soap
