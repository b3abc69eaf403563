// The run time's value objects and the data-contract family.
//
// Every data-contract class of a binding unit is a DataObject driven by its catalogue entry
// (ClassDef): per member a value slot and, for an optional member, a "specified" flag.
// `set` is the member's setter: it stores the value and marks an optional member specified;
// `stored` is the stored test (always true for a required member). A new object has every
// optional member unspecified, plain members at their zero value ("", 0, false, the first
// identifier of an enumeration) and holds no objects.
//
// Ownership: a DataObject owns the objects held in its object members (TXSDecimal,
// TXSDateTime, data objects) and the objects in the elements of its arrays of objects. Its
// destructor releases, class by class from the most derived to the base: first each member
// that is an array of objects (in declaration order: every element in index order is taken,
// its slot set to null and the element freed, null slots skipped; then the member's array is
// dropped), then each object member (in declaration order: the reference is taken, the slot
// set to null and the object freed). A setter stores the reference it is given (arrays are
// shared) and never frees what the member held before: that stays the caller's. Strings,
// numbers and arrays of plain values need no release.
//
// Values: text (string, WideString, enumeration identifiers, text types, XML documents)
// as UTF-8; Integer/SmallInt/Byte/Int64 as int64 (range-checked); Boolean; Double; objects by
// pointer; arrays as a shared vector of values (an element of an array of objects is an
// object pointer or null). Thread: none; objects belong to the thread that uses them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/soap/catalogue.h"

namespace soap {

class TRemotable {
public:
    TRemotable() = default;
    TRemotable(const TRemotable&) = delete;
    TRemotable& operator=(const TRemotable&) = delete;
    virtual ~TRemotable();
};

// Called from every TRemotable destructor when set (tests watch the release order with it).
using ReleaseObserver = void (*)(const TRemotable* released, void* context);
void setReleaseObserver(ReleaseObserver observer, void* context);

// xsd:decimal, kept exactly as text ("-12.50" stays "-12.50").
class TXSDecimal : public TRemotable {
public:
    explicit TXSDecimal(std::string_view text = "0");  // throws std::invalid_argument
    const std::string& text() const { return text_; }
    void setText(std::string_view text);                // throws std::invalid_argument
    static bool valid(std::string_view text);

private:
    std::string text_;
};

// xsd:dateTime (YYYY-MM-DDThh:mm:ss[.fff][Z|±hh:mm]), kept as its lexical text.
class TXSDateTime : public TRemotable {
public:
    explicit TXSDateTime(std::string_view text = "1899-12-30T00:00:00");  // throws std::invalid_argument
    const std::string& text() const { return text_; }
    void setText(std::string_view text);
    static bool valid(std::string_view text);

private:
    std::string text_;
};

struct Value;
using Array = std::vector<Value>;
using ArrayRef = std::shared_ptr<Array>;

struct Value {
    enum class Tag : std::uint8_t { Null, Text, Int, Bool, Float, Object, Array };
    Tag tag = Tag::Null;
    std::string text;
    std::int64_t i = 0;
    double f = 0;
    bool b = false;
    TRemotable* obj = nullptr;  // not owned by the Value
    ArrayRef arr;

    static Value null() { return {}; }
    static Value ofText(std::string s) { Value v; v.tag = Tag::Text; v.text = std::move(s); return v; }
    static Value ofInt(std::int64_t n) { Value v; v.tag = Tag::Int; v.i = n; return v; }
    static Value ofBool(bool x) { Value v; v.tag = Tag::Bool; v.b = x; return v; }
    static Value ofFloat(double x) { Value v; v.tag = Tag::Float; v.f = x; return v; }
    static Value ofObject(TRemotable* o) { Value v; if (o) { v.tag = Tag::Object; v.obj = o; } return v; }
    static Value ofArray(ArrayRef a) { Value v; if (a) { v.tag = Tag::Array; v.arr = std::move(a); } return v; }
    bool isNull() const { return tag == Tag::Null; }
};

struct ClassLayout;  // what every object of one class shares (object.cpp)

class DataObject : public TRemotable {
public:
    explicit DataObject(const ClassDef& cls);
    ~DataObject() override;

    const ClassDef& classDef() const { return *cls_; }
    std::size_t memberCount() const { return slots_.size(); }
    const MemberRef& member(std::size_t index) const;
    int indexOf(std::string_view name) const;  // -1 when the class has no such member

    // Throw std::out_of_range for an unknown member, std::invalid_argument for a value that
    // does not fit the member's type.
    const Value& get(std::string_view name) const { return slot(name).value; }
    const Value& at(std::size_t index) const { return slots_.at(index).value; }
    void set(std::string_view name, Value v) { setAt(checkedIndex(name), std::move(v)); }
    void setAt(std::size_t index, Value v);
    bool stored(std::string_view name) const { return storedAt(checkedIndex(name)); }
    bool storedAt(std::size_t index) const;

    void setText(std::string_view name, std::string s) { set(name, Value::ofText(std::move(s))); }
    void setInt(std::string_view name, std::int64_t n) { set(name, Value::ofInt(n)); }
    void setBool(std::string_view name, bool x) { set(name, Value::ofBool(x)); }
    void setObject(std::string_view name, TRemotable* o) { set(name, Value::ofObject(o)); }
    void setArray(std::string_view name, ArrayRef a) { set(name, Value::ofArray(std::move(a))); }

private:
    struct Slot {
        // Written out, not defaulted: a vector of defaulted slots is zero-filled first, which
        // costs as much again as constructing the slots.
        Slot() noexcept {}
        Value value;
        bool specified = false;
    };
    std::size_t checkedIndex(std::string_view name) const;
    const Slot& slot(std::string_view name) const { return slots_[checkedIndex(name)]; }
    void release();

    const ClassDef* cls_;
    const ClassLayout* layout_;
    std::vector<Slot> slots_;
};

// The run time's header base; the header classes of the bindings derive from it.
class TSOAPHeader : public DataObject {
public:
    explicit TSOAPHeader(const ClassDef& cls) : DataObject(cls) {}
    bool mustUnderstand = false;
    std::string actor;
};

// A new object of a data-contract class (a TSOAPHeader for header classes); caller owns it.
DataObject* newObject(const ClassDef& cls);
std::unique_ptr<DataObject> makeObject(const ClassDef& cls);

// Checks a value against a type (throws std::invalid_argument with the reason).
void checkValue(const TypeInfo& type, const Value& v);

// Deep equality of values of one type: same members, same specified flags, same values.
bool equalValues(const TypeInfo& type, const Value& a, const Value& b);
bool equalObjects(const DataObject* a, const DataObject* b);

// Frees the objects inside a value of `type` that nothing owns (results of calls, values
// built by tests): a data object, a decimal, a date-time, or the objects of an array.
void freeValue(const TypeInfo& type, Value& v);

// Members with their declaring class, base members first (cached per class).
const std::vector<MemberRef>& membersOf(const ClassDef& cls);

}  // namespace soap
