/*
 * Gives catalogue-described classes their run-time objects. A DataObject holds one value slot per
 * member, arranged by a ClassLayout that is worked out once per class and then shared. Writes go
 * through setAt, which checks a value against the member's type before it reaches the slot;
 * destruction follows the layout's release list. Decimals and date-times keep their text after a
 * syntax check. Equality follows the tags down through arrays and nested objects. The release
 * observer is global, so it sees objects of every class.
 */
#include "platform/soap/object.h"

#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace soap {
namespace {

ReleaseObserver g_observer = nullptr;
void* g_observerContext = nullptr;

// Text that ends before n characters gives false instead of a read past the end, so a caller may
// test a position before it knows the length.
bool digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return false;
    for (std::size_t i = pos; i < pos + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

TRemotable::~TRemotable() {
    // This runs after the derived destructor's body. A DataObject has by then released what it
    // held, so its contents are reported before it is. The derived part is gone, so the pointer
    // serves the observer for identity only.
    if (g_observer) g_observer(this, g_observerContext);
}

// Replaces the earlier observer and its context together; a null observer turns reporting off. The
// context is only passed back, so the caller keeps it alive while the observer is set.
void setReleaseObserver(ReleaseObserver observer, void* context) {
    g_observer = observer;
    g_observerContext = context;
}

// ---- TXSDecimal ---------------------------------------------------------------------

bool TXSDecimal::valid(std::string_view s) {
    // The form is an optional sign, then digits with at most one dot before, among or after them.
    // ".5" and "5." pass; "1e3" and "1.2.3" stop at the first character that does not fit.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool any = false, dot = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') any = true;
        else if (s[i] == '.' && !dot) dot = true;
        else return false;
    }
    // "", "-" and "-." get through the loop without a digit and are refused here.
    return any;
}

TXSDecimal::TXSDecimal(std::string_view text) { setText(text); }

void TXSDecimal::setText(std::string_view text) {
    // Checking before assigning means that a throw leaves the former text in place.
    if (!valid(text)) throw std::invalid_argument("not an xsd:decimal: " + std::string(text));
    text_ = text;
}

// ---- TXSDateTime --------------------------------------------------------------------

bool TXSDateTime::valid(std::string_view s) {
    // YYYY-MM-DDThh:mm:ss
    if (!digits(s, 0, 4) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2) ||
        s[10] != 'T' || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
        return false;
    // The test above has proved these positions to be digits, so plain subtraction is enough: "07"
    // gives 0 * 10 + 7 = 7.
    int month = (s[5] - '0') * 10 + (s[6] - '0'), day = (s[8] - '0') * 10 + (s[9] - '0');
    int hour = (s[11] - '0') * 10 + (s[12] - '0'), minute = (s[14] - '0') * 10 + (s[15] - '0');
    int second = (s[17] - '0') * 10 + (s[18] - '0');
    // Each field is held to a fixed range of its own: hour 24 and second 60 pass, month 13 and
    // minute 60 do not.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 60) return false;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        // A fraction may have any number of digits but not none: for "12:00:00." the scan leaves i
        // at start and the text is refused.
        std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return false;
    }
    if (i == s.size()) return true;
    if (s[i] == 'Z') return i + 1 == s.size();
    // With i at the sign, an offset must end the text exactly six characters on, as "+02:00" does.
    // "+0200" is one short and fails.
    if ((s[i] == '+' || s[i] == '-') && i + 6 == s.size() && digits(s, i + 1, 2) && s[i + 3] == ':' && digits(s, i + 4, 2))
        return true;
    return false;
}

TXSDateTime::TXSDateTime(std::string_view text) { setText(text); }

void TXSDateTime::setText(std::string_view text) {
    if (!valid(text)) throw std::invalid_argument("not an xsd:dateTime: " + std::string(text));
    text_ = text;
}

// ---- values -------------------------------------------------------------------------

void checkValue(const TypeInfo& type, const Value& v) {
    // bad always throws, so the code after a call to it runs only when the test passed. For an
    // array item the message names the item type, because the check recurses with that type.
    auto bad = [&](const char* why) {
        throw std::invalid_argument(std::string(why) + " for " + type.name);
    };
    switch (type.kind) {
        case Kind::String: case Kind::WideString: case Kind::Text: case Kind::XmlDocument:
            if (v.tag != Value::Tag::Text) bad("text expected");
            return;
        case Kind::Enumeration: {
            if (v.tag != Value::Tag::Text) bad("identifier expected");
            const EnumDef& e = asEnum(type);
            if (e.valueCount == 0) return;  // identifiers left to the service's contract
            // Identifiers must match exactly, letter case included.
            for (std::uint16_t k = 0; k < e.valueCount; ++k)
                if (v.text == e.values[k]) return;
            bad("unknown identifier");
            return;
        }
        case Kind::Integer: case Kind::SmallInt: case Kind::Byte: case Kind::Int64: {
            if (v.tag != Value::Tag::Int) bad("integer expected");
            // The limits start as the full int64 range, which Int64 keeps; the narrower kinds
            // replace both ends. For Byte, 255 passes, while 256 exceeds hi and throws.
            std::int64_t lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
            if (type.kind == Kind::Integer) lo = INT32_MIN, hi = INT32_MAX;
            if (type.kind == Kind::SmallInt) lo = INT16_MIN, hi = INT16_MAX;
            if (type.kind == Kind::Byte) lo = 0, hi = 255;
            if (v.i < lo || v.i > hi) bad("integer out of range");
            return;
        }
        case Kind::Boolean:
            if (v.tag != Value::Tag::Bool) bad("Boolean expected");
            return;
        case Kind::Double:
            if (v.tag != Value::Tag::Float) bad("number expected");
            return;
        case Kind::Decimal:
            // The tag only says that some TRemotable is held, so the cast decides whether it is
            // the right class. Null passes.
            if (!v.isNull() && !(v.tag == Value::Tag::Object && dynamic_cast<TXSDecimal*>(v.obj))) bad("TXSDecimal expected");
            return;
        case Kind::DateTime:
            if (!v.isNull() && !(v.tag == Value::Tag::Object && dynamic_cast<TXSDateTime*>(v.obj))) bad("TXSDateTime expected");
            return;
        case Kind::Class: {
            if (v.isNull()) return;
            auto* o = v.tag == Value::Tag::Object ? dynamic_cast<DataObject*>(v.obj) : nullptr;
            if (!o) bad("data object expected");
            // Climbs from the object's own class through its bases, comparing descriptors by
            // address. An object of a derived class therefore fits a base-typed member, but not
            // the reverse. Its members are not checked again here, since setAt checked them when
            // they were stored.
            for (const ClassDef* c = &o->classDef(); c; c = c->base)
                if (c == &type) return;
            bad("object of another class");
            return;
        }
        case Kind::Array:
            if (!v.isNull() && v.tag != Value::Tag::Array) bad("array expected");
            if (v.arr) {
                // Null items are let through only for object and variant item types. A null in an
                // array of integers reaches checkValue and throws "integer expected", and one bad
                // item refuses the whole array.
                const TypeInfo& item = *asArray(type).item;
                for (const Value& e : *v.arr)
                    if (!(e.isNull() && (isObjectKind(item.kind) || item.kind == Kind::Variant))) checkValue(item, e);
            }
            return;
        case Kind::Variant:
            // Null, text, integer, Boolean and float values all pass.
            if (v.tag == Value::Tag::Object || v.tag == Value::Tag::Array) bad("plain value expected");
            return;
    }
}

// What every object of one class shares, worked out on the class's first object: its
// members, the value each slot starts with, the members' names (their lengths counted
// once, not at every look-up) and the slots the destructor releases, in release order.
struct ClassLayout {
    struct Start {
        Value::Tag tag;
        const char* text;  // an enumeration's first identifier; null for ""
    };
    struct Release {
        std::size_t index;
        bool array;  // an array of objects: its elements are released
    };
    // members, names and starts run in parallel: index k means the same member in each of them and
    // in a DataObject's slots_. The names are views, so the catalogue's text must outlive the
    // layout.
    std::vector<MemberRef> members;
    std::vector<std::string_view> names;
    std::vector<Start> starts;
    std::vector<Release> releases;
};

namespace {

ClassLayout::Start startOf(const TypeInfo& t) {
    // Plain members start as their type's zero value, as fields do; objects and arrays as null.
    switch (t.kind) {
        case Kind::String: case Kind::WideString: case Kind::Text: case Kind::XmlDocument:
            return {Value::Tag::Text, nullptr};
        case Kind::Enumeration: {  // the first identifier, as an enumeration field starts
            const EnumDef& e = asEnum(t);
            // An enumeration without listed identifiers has no first one and starts as empty text.
            return {Value::Tag::Text, e.valueCount ? e.values[0] : nullptr};
        }
        case Kind::Integer: case Kind::SmallInt: case Kind::Byte: case Kind::Int64: return {Value::Tag::Int, nullptr};
        case Kind::Boolean: return {Value::Tag::Bool, nullptr};
        case Kind::Double: return {Value::Tag::Float, nullptr};
        default: return {Value::Tag::Null, nullptr};
    }
}

ClassLayout layout(const ClassDef& cls) {
    ClassLayout l;
    l.members = allMembers(cls);
    for (const MemberRef& m : l.members) {
        l.names.emplace_back(m.def->name);
        l.starts.push_back(startOf(*m.def->type));
    }
    // Class by class, most derived first; each class's own members sit in one run of
    // slots: first its arrays of objects, then its object members, each in declaration order.
    std::size_t end = l.members.size();
    // With 2 base members under a class that adds 3, there are 5 slots: the first round covers 2
    // to 4, then end becomes 2 and the base covers 0 and 1. This holds only while allMembers puts
    // base members first.
    for (const ClassDef* c = &cls; c; c = c->base) {
        const std::size_t begin = end - c->memberCount;
        for (std::size_t k = begin; k < end; ++k)
            if (isArrayOfObjects(*l.members[k].def->type)) l.releases.push_back({k, true});
        for (std::size_t k = begin; k < end; ++k)
            if (isObjectKind(l.members[k].def->type->kind)) l.releases.push_back({k, false});
        end = begin;
    }
    return l;
}

const ClassLayout& layoutOf(const ClassDef& cls) {
    // References into an unordered_map survive rehashing, so the layout_ pointer kept by each
    // object stays good as further classes are added. The key is the descriptor's address, and a
    // ClassDef must not change after its first use.
    static std::unordered_map<const ClassDef*, ClassLayout> cache;
    auto it = cache.find(&cls);
    if (it == cache.end()) it = cache.emplace(&cls, layout(cls)).first;
    return it->second;
}

}  // namespace

const std::vector<MemberRef>& membersOf(const ClassDef& cls) { return layoutOf(cls).members; }

// ---- DataObject ---------------------------------------------------------------------

DataObject::DataObject(const ClassDef& cls) : cls_(&cls), layout_(&layoutOf(cls)), slots_(layout_->members.size()) {
    // slots_ takes its size from layout_, so layout_ must stay declared before it. Value's own
    // initialisers already give 0, false and empty text, which leaves only the tag and an
    // enumeration's identifier to set.
    for (std::size_t k = 0; k < slots_.size(); ++k) {
        const ClassLayout::Start& start = layout_->starts[k];
        Value& v = slots_[k].value;
        v.tag = start.tag;
        if (start.text) v.text = start.text;
    }
}

DataObject::~DataObject() { release(); }

// Each pointer leaves its slot before the delete, so no slot names a dying object while its
// destructor and the observer run. An object must not sit in two slots, or it would be deleted
// twice.
void DataObject::release() {
    for (const ClassLayout::Release& r : layout_->releases) {
        Value& v = slots_[r.index].value;
        if (r.array) {
            if (v.arr) {
                for (Value& e : *v.arr) {
                    TRemotable* o = e.obj;
                    e = Value::null();
                    delete o;
                }
                // Arrays are shared by reference. Emptying the vector itself keeps another holder
                // from deleting the same elements again, but that holder then sees an empty array.
                v.arr->clear();
            }
            v = Value::null();
        } else {
            TRemotable* o = v.obj;
            v = Value::null();
            delete o;
        }
    }
}

const MemberRef& DataObject::member(std::size_t index) const { return layout_->members.at(index); }

int DataObject::indexOf(std::string_view name) const {
    // Derived members hide base members of the same name.
    const std::vector<std::string_view>& names = layout_->names;
    // The test comes before the decrement, so the unsigned index runs from the last name to 0 and
    // a class without members ends at once.
    for (std::size_t k = names.size(); k-- > 0;)
        if (names[k] == name) return static_cast<int>(k);
    return -1;
}

std::size_t DataObject::checkedIndex(std::string_view name) const {
    int k = indexOf(name);
    if (k < 0) throw std::out_of_range(std::string(cls_->name) + " has no member " + std::string(name));
    return static_cast<std::size_t>(k);
}

// A bad index or an unfit value throws before the slot is touched, so a failed set changes
// nothing.
void DataObject::setAt(std::size_t index, Value v) {
    const MemberDef& m = *layout_->members.at(index).def;
    const bool objectLike = isObjectKind(m.type->kind) || m.type->kind == Kind::Array;
    if (!(v.isNull() && objectLike)) checkValue(*m.type, v);
    Slot& s = slots_[index];
    s.value = std::move(v);
    // Storing null counts too: this flag tells a stored null from an optional member that was
    // never set.
    if (m.options & xoOptional) s.specified = true;
}

bool DataObject::storedAt(std::size_t index) const {
    const MemberDef& m = *layout_->members.at(index).def;
    return (m.options & xoOptional) ? slots_.at(index).specified : true;
}

DataObject* newObject(const ClassDef& cls) {
    // Header classes need the derived type, which carries mustUnderstand and actor beside the
    // slots.
    if (cls.root == Root::SoapHeader) return new TSOAPHeader(cls);
    return new DataObject(cls);
}

std::unique_ptr<DataObject> makeObject(const ClassDef& cls) { return std::unique_ptr<DataObject>(newObject(cls)); }

// Two nulls are equal; a null and an object are not. Classes are compared by descriptor address,
// so a base and a derived object differ even when their common members agree. A member stored on
// neither side is skipped without looking at its value.
bool equalObjects(const DataObject* a, const DataObject* b) {
    if (!a || !b) return a == b;
    if (&a->classDef() != &b->classDef()) return false;
    for (std::size_t k = 0; k < a->memberCount(); ++k) {
        if (a->storedAt(k) != b->storedAt(k)) return false;
        if (!a->storedAt(k)) continue;
        if (!equalValues(*a->member(k).def->type, a->at(k), b->at(k))) return false;
    }
    return true;
}

bool equalValues(const TypeInfo& type, const Value& a, const Value& b) {
    // Differing tags settle it at once, so null is not equal to empty text, nor integer 1 to float
    // 1.0.
    if (a.tag != b.tag) return false;
    switch (a.tag) {
        case Value::Tag::Null: return true;
        case Value::Tag::Text: return a.text == b.text;
        case Value::Tag::Int: return a.i == b.i;
        case Value::Tag::Bool: return a.b == b.b;
        case Value::Tag::Float: return a.f == b.f;
        case Value::Tag::Object:
            if (auto* d = dynamic_cast<TXSDecimal*>(a.obj)) {
                auto* e = dynamic_cast<TXSDecimal*>(b.obj);
                // The comparison is by text and not by number: "1.0" and "1.00" are unequal.
                return e && d->text() == e->text();
            }
            if (auto* d = dynamic_cast<TXSDateTime*>(a.obj)) {
                auto* e = dynamic_cast<TXSDateTime*>(b.obj);
                return e && d->text() == e->text();
            }
            return equalObjects(dynamic_cast<DataObject*>(a.obj), dynamic_cast<DataObject*>(b.obj));
        case Value::Tag::Array: {
            if (a.arr->size() != b.arr->size()) return false;
            const TypeInfo& item = type.kind == Kind::Array ? *asArray(type).item : type;
            for (std::size_t k = 0; k < a.arr->size(); ++k)
                if (!equalValues(item, (*a.arr)[k], (*b.arr)[k])) return false;
            return true;
        }
    }
    return false;
}

// Meant for values that no DataObject owns. One level of elements is enough, because deleting a
// data object also releases what its own slots hold.
void freeValue(const TypeInfo& type, Value& v) {
    if (v.tag == Value::Tag::Object) {
        delete v.obj;
    } else if (v.tag == Value::Tag::Array && v.arr) {
        for (Value& e : *v.arr)
            if (e.tag == Value::Tag::Object) {
                delete e.obj;
                // The vector may be shared, so a freed element is set to null in place; the array
                // keeps its length.
                e = Value::null();
            }
    }
    v = Value::null();
}

}  // namespace soap
