/*
 * Answers questions about constant binding tables and keeps a cache of the namespace URIs they
 * refer to. A TypeInfo carries its unit and a namespace index; namespaceOf turns the pair into a
 * URI through namespaceUri, which resolves the unit's whole list on first use and leaves a pointer
 * to it in the unit's runtime. The look-ups are linear scans that return pointers into the tables,
 * or null when a name is unknown. Class members are gathered by following the base chain.
 */
#include "platform/soap/catalogue.h"

#include <cstring>
#include <unordered_map>

#include "platform/soap/settings.h"

namespace soap {

namespace builtin {
// The header's extern declarations give these constants external linkage. An XML name does not
// identify a kind: String and WideString share "string", XmlDocument and Variant share "anyType".
const TypeInfo String{Kind::String, "string", "string", kNoNamespace, nullptr};
const TypeInfo WideString{Kind::WideString, "WideString", "string", kNoNamespace, nullptr};
const TypeInfo Integer{Kind::Integer, "Integer", "int", kNoNamespace, nullptr};
const TypeInfo SmallInt{Kind::SmallInt, "SmallInt", "short", kNoNamespace, nullptr};
const TypeInfo Byte{Kind::Byte, "Byte", "unsignedByte", kNoNamespace, nullptr};
const TypeInfo Int64{Kind::Int64, "Int64", "long", kNoNamespace, nullptr};
const TypeInfo Boolean{Kind::Boolean, "Boolean", "boolean", kNoNamespace, nullptr};
const TypeInfo Double{Kind::Double, "Double", "double", kNoNamespace, nullptr};
const TypeInfo Decimal{Kind::Decimal, "TXSDecimal", "decimal", kNoNamespace, nullptr};
const TypeInfo DateTime{Kind::DateTime, "TXSDateTime", "dateTime", kNoNamespace, nullptr};
const TypeInfo XmlDocument{Kind::XmlDocument, "IXMLDocument", "anyType", kNoNamespace, nullptr};
const TypeInfo Variant{Kind::Variant, "Variant", "anyType", kNoNamespace, nullptr};
}  // namespace builtin

// Either half may be null and then adds nothing: a setting of "urn:a/" with text "b" gives
// "urn:a/b", a null key gives "b".
std::string resolve(const SettingText& text) {
    std::string out = text.key ? namespaceSetting(text.key) : std::string();
    if (text.text) out += text.text;
    return out;
}

const std::string& namespaceUri(const UnitDef& unit, std::uint16_t index) {
    UnitRuntime& rt = *unit.runtime;
    if (!rt.namespaces) {
        // Rehashing an unordered_map does not move its elements, so the pointer stored in one
        // unit's runtime stays valid while other units are added. There is no lock here; the first
        // call for a unit must not run beside another.
        static std::unordered_map<const UnitDef*, std::vector<std::string>> resolved;
        std::vector<std::string>& list = resolved[&unit];
        list.reserve(unit.namespaceCount);
        for (std::uint16_t i = 0; i < unit.namespaceCount; ++i) list.push_back(resolve(unit.namespaces[i]));
        rt.namespaces = &list;
    }
    // Throws std::out_of_range for an index past the unit's list, kNoNamespace included.
    return rt.namespaces->at(index);
}

const std::string& namespaceOf(const TypeInfo& type) {
    static const std::string xsd = "http://www.w3.org/2001/XMLSchema";
    if (!type.unit || type.ns == kNoNamespace) return xsd;
    return namespaceUri(*type.unit, type.ns);
}

// Narrower than isObjectKind: an array of Decimal or DateTime items gives false.
bool isArrayOfObjects(const TypeInfo& t) {
    return t.kind == Kind::Array && asArray(t).item->kind == Kind::Class;
}

// Compares the declared name, not xmlName, and case matters.
const TypeInfo* findType(const UnitDef& unit, std::string_view name) {
    for (std::uint16_t i = 0; i < unit.declCount; ++i)
        if (unit.decls[i]->name == name) return unit.decls[i];
    return nullptr;
}

// Null also when the name belongs to a type of another kind, which makes the downcast valid.
const ClassDef* findClass(const UnitDef& unit, std::string_view name) {
    const TypeInfo* t = findType(unit, name);
    return t && t->kind == Kind::Class ? &asClass(*t) : nullptr;
}

const PortTypeDef* findPortType(const UnitDef& unit, std::string_view name) {
    for (std::uint16_t i = 0; i < unit.portCount; ++i)
        if (unit.ports[i].name == name) return &unit.ports[i];
    return nullptr;
}

const OperationDef* findOperation(const PortTypeDef& port, std::string_view name) {
    for (std::uint16_t i = 0; i < port.operationCount; ++i)
        if (port.operations[i].name == name) return &port.operations[i];
    return nullptr;
}

// Recursing before appending puts the root class first; owner records the class that declares each
// member.
static void collect(const ClassDef& cls, std::vector<MemberRef>& out) {
    if (cls.base) collect(*cls.base, out);
    for (std::uint16_t i = 0; i < cls.memberCount; ++i) out.push_back({&cls.members[i], &cls});
}

std::vector<MemberRef> allMembers(const ClassDef& cls) {
    std::vector<MemberRef> out;
    out.reserve(memberCount(cls));
    collect(cls, out);
    return out;
}

std::size_t memberCount(const ClassDef& cls) {
    std::size_t n = 0;
    for (const ClassDef* c = &cls; c; c = c->base) n += c->memberCount;
    return n;
}

const char* kindName(Kind k) {
    switch (k) {
        case Kind::String: return "string";
        case Kind::WideString: return "WideString";
        case Kind::Integer: return "Integer";
        case Kind::SmallInt: return "SmallInt";
        case Kind::Byte: return "Byte";
        case Kind::Int64: return "Int64";
        case Kind::Boolean: return "Boolean";
        case Kind::Double: return "Double";
        case Kind::Decimal: return "TXSDecimal";
        case Kind::DateTime: return "TXSDateTime";
        case Kind::XmlDocument: return "IXMLDocument";
        case Kind::Variant: return "Variant";
        case Kind::Enumeration: return "enumeration";
        case Kind::Class: return "class";
        case Kind::Array: return "array";
        case Kind::Text: return "text";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

}  // namespace soap
