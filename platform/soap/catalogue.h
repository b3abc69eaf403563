// Binding catalogues: the constant description of one binding unit (its port types with
// their operations and parameters, its data-contract classes, arrays, enumerations and
// text types, in the order the unit declares them). The tables are generated from the
// unit's .soapcat file (soap/gen/catgen.py) and live in read-only data; nothing here is
// allocated except the per-unit runtime (initialisation counter, resolved namespaces).
//
// Namespaces that the services' contracts name only by path are settings, read once per
// unit when it first needs them (see settings.h):
//   dotnet        the .NET default namespace               default "http://tempuri.org/"
//   datacontract  base of the data-contract namespaces      default "http://schemas.datacontract.org/2004/07/"
//   arrays        the .NET serialization arrays namespace   default "http://schemas.microsoft.com/2003/10/Serialization/Arrays"
//   message       the .NET message namespace                default "http://schemas.microsoft.com/Message"
//   ravex         Ravex service namespace                   default "http://tempuri.org/sivirafull/Service.asmx"
//   safetrace     meat-traceability service namespace       default "http://tempuri.org/"
//   pamcard       PamCard WSDL target namespace             default "http://tempuri.org"
// Thread: catalogues are read-only; namespace resolution runs on the loading thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace soap {

enum class Kind : std::uint8_t {
    String, WideString, Integer, SmallInt, Byte, Int64, Boolean, Double,
    Decimal, DateTime, XmlDocument, Variant,
    Enumeration, Class, Array, Text,
};

// XML options of members, operations and parameters (the run time's values).
enum XmlOption : std::uint16_t {
    xoOptional = 1, xoUnbounded = 2, xoNillable = 4, xoUnqualified = 8, xoAttribute = 16,
    xoText = 32, xoAny = 64, xoReference = 128, xoQualified = 256,
};

constexpr std::uint16_t kNoNamespace = 0xFFFF;

struct UnitDef;

// Every type: built-in (unit null) or of one unit (then ns indexes the unit's namespaces).
struct TypeInfo {
    Kind kind;
    const char* name;
    const char* xmlName;
    std::uint16_t ns;
    const UnitDef* unit;
};

struct MemberDef {
    const char* name;
    const TypeInfo* type;
    std::uint16_t options;
    const char* itemName;  // XML name of each item of an array member, or null
};

enum class Root : std::uint8_t { Remotable, SoapHeader };

struct ClassDef : TypeInfo {
    const ClassDef* base;  // null: derives from the run time's base (root)
    Root root;
    const MemberDef* members;  // own members only, in declaration order
    std::uint16_t memberCount;
    bool plain;  // members without setters and stored tests (all required)
};

struct ArrayDef : TypeInfo {
    const TypeInfo* item;
    const char* itemXmlName;
};

struct EnumDef : TypeInfo {
    const char* const* values;  // identifiers as in the schema; none when left to the contract
    std::uint16_t valueCount;
};

enum class ParamMode : std::uint8_t { In, InOut, Out };

struct ParamDef {
    const char* name;
    const TypeInfo* type;
    ParamMode mode;
    std::int16_t regOptions;  // -1: no parameter information registered
    std::uint16_t ns;         // namespace of the parameter's own XML type, or kNoNamespace
    const char* itemName;
};

struct OperationDef {
    const char* name;
    const ParamDef* params;
    std::uint16_t paramCount;
    const TypeInfo* result;       // null: no result
    std::int16_t options;         // -1: no operation metadata
    const char* returnName;       // result element with metadata
    std::int16_t resultOptions;   // -1: no result information
    std::uint16_t resultNs;
    const char* resultItemName;
};

enum class Style : std::uint8_t { Rpc, Document, HttpGet, HttpPost };

// A setting's value followed by a text, or (key null) the text alone.
struct SettingText {
    const char* key;
    const char* text;
};

struct HeaderDef {
    const ClassDef* cls;
    const char* name;
    std::uint16_t ns;
};

struct PortTypeDef {
    const char* name;
    const char* guid;
    const UnitDef* unit;
    std::uint16_t ns;
    const char* encoding;  // WSDL encoding; empty when none
    SettingText action;    // default SOAP action template
    bool hasAction;
    Style style;
    const OperationDef* operations;
    std::uint16_t operationCount;
    const HeaderDef* header;
};

// Trivially destructible, so that the unit's finalisation at unload may still touch it.
struct UnitRuntime {
    int initCount = 0;
    const std::vector<std::string>* namespaces = nullptr;  // resolved on first use
};

struct UnitDef {
    const char* name;
    const SettingText* namespaces;
    std::uint16_t namespaceCount;
    const PortTypeDef* ports;
    std::uint16_t portCount;
    const TypeInfo* const* decls;  // every type, in declaration (= registration) order
    std::uint16_t declCount;
    std::uint16_t classCount, arrayCount, enumCount;
    UnitRuntime* runtime;
};

namespace builtin {
extern const TypeInfo String, WideString, Integer, SmallInt, Byte, Int64, Boolean, Double,
    Decimal, DateTime, XmlDocument, Variant;
}

// The resolved URI of namespace `index` of `unit` (settings read on first call per unit).
const std::string& namespaceUri(const UnitDef& unit, std::uint16_t index);
// The namespace of a unit's type; for built-ins the XML schema namespace.
const std::string& namespaceOf(const TypeInfo& type);
std::string resolve(const SettingText& text);

inline const ClassDef& asClass(const TypeInfo& t) { return static_cast<const ClassDef&>(t); }
inline const ArrayDef& asArray(const TypeInfo& t) { return static_cast<const ArrayDef&>(t); }
inline const EnumDef& asEnum(const TypeInfo& t) { return static_cast<const EnumDef&>(t); }

// Object-typed: held by reference and owned by the containing data object.
inline bool isObjectKind(Kind k) { return k == Kind::Class || k == Kind::Decimal || k == Kind::DateTime; }
bool isArrayOfObjects(const TypeInfo& t);

// Look-ups within one unit (its naming scope).
const TypeInfo* findType(const UnitDef& unit, std::string_view name);
const ClassDef* findClass(const UnitDef& unit, std::string_view name);
const PortTypeDef* findPortType(const UnitDef& unit, std::string_view name);
const OperationDef* findOperation(const PortTypeDef& port, std::string_view name);

// Members of a class with those of its bases, base members first.
struct MemberRef {
    const MemberDef* def;
    const ClassDef* owner;
};
std::vector<MemberRef> allMembers(const ClassDef& cls);
std::size_t memberCount(const ClassDef& cls);

const char* kindName(Kind k);

}  // namespace soap
