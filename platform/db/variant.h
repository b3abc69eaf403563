// Variant: the value type of the database engine.
//
// A Variant is 16 bytes: a type tag and one 8-byte payload. Text is held in an
// immutable, reference-counted block, so copying a Variant never copies text;
// texts of up to 14 bytes are kept inside the Variant itself.
// Not thread-safe (the engine runs on one thread, like the host's GUI thread).
//
// Dates are "naive" local date-times with millisecond precision, counted from
// 1970-01-01 00:00:00. As text they are written and read as "dd/mm/yyyy"
// (plus " hh:nn:ss" when the time is not midnight).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace db {

struct DateTime {
    int64_t msecs = 0;  // milliseconds since 1970-01-01 00:00:00 (local, no zone)

    static DateTime fromParts(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0, int msec = 0);
    static DateTime now();  // the local clock
    void toParts(int& year, int& month, int& day, int& hour, int& minute, int& second,
                 int& msec) const;
    DateTime date() const;  // midnight of the same day
    // Days since 1899-12-30 with the time as a fraction, as the host counts them.
    double toDays() const;
    static DateTime fromDays(double days);
    DateTime addSeconds(int64_t s) const { return DateTime{msecs + s * 1000}; }

    std::string toIso() const;      // "yyyy-mm-dd hh:nn:ss" (what databases take)
    std::string toDisplay() const;  // "dd/mm/yyyy" or "dd/mm/yyyy hh:nn:ss"
    // Parses "dd/mm/yyyy[ hh:nn[:ss]]" and ISO "yyyy-mm-dd[ T]hh:nn:ss[.fff]".
    // Returns false on anything else, including impossible dates (31/02/2025).
    static bool parse(std::string_view text, DateTime& out);

    friend bool operator==(DateTime a, DateTime b) { return a.msecs == b.msecs; }
    friend auto operator<=>(DateTime a, DateTime b) { return a.msecs <=> b.msecs; }
};

enum class Type : uint8_t { Null, Int, Float, Text, Date, Bool };

const char* typeName(Type t);

class Variant {
public:
    Variant() noexcept : type_(Type::Null) { u_.i = 0; }
    Variant(std::nullptr_t) noexcept : Variant() {}
    Variant(int v) noexcept : type_(Type::Int) { u_.i = v; }
    Variant(long v) noexcept : type_(Type::Int) { u_.i = v; }
    Variant(long long v) noexcept : type_(Type::Int) { u_.i = v; }
    Variant(double v) noexcept : type_(Type::Float) { u_.d = v; }
    Variant(bool v) noexcept : type_(Type::Bool) { u_.b = v; }
    Variant(DateTime v) noexcept : type_(Type::Date) { u_.i = v.msecs; }
    Variant(std::string_view s);
    Variant(const std::string& s) : Variant(std::string_view(s)) {}
    Variant(const char* s) : Variant(std::string_view(s)) {}

    // Copies, moves and reads of text are inline: rows of hundreds of
    // thousands of values go through them.
    Variant(const Variant& o) noexcept {
        std::memcpy(static_cast<void*>(this), &o, sizeof(Variant));
        if (heapText()) ++u_.s->refs;
    }
    Variant(Variant&& o) noexcept {
        std::memcpy(static_cast<void*>(this), &o, sizeof(Variant));
        o.type_ = Type::Null;
    }
    Variant& operator=(const Variant& o) noexcept {
        if (this != &o) {
            if (o.heapText()) ++o.u_.s->refs;
            release();
            std::memcpy(static_cast<void*>(this), &o, sizeof(Variant));
        }
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            release();
            std::memcpy(static_cast<void*>(this), &o, sizeof(Variant));
            o.type_ = Type::Null;
        }
        return *this;
    }
    ~Variant() { release(); }

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isNumber() const { return type_ == Type::Int || type_ == Type::Float; }

    // Conversions. Null gives 0 / "" / false. A text that is not a number, or
    // not a date, throws db::Error naming the value and the wanted type.
    int64_t toInt() const;
    double toDouble() const;
    std::string toString() const;  // dates as "dd/mm/yyyy[ hh:nn:ss]"; 1.5 as "1.5"
    std::string_view textView() const {  // only for Text; empty otherwise
        if (type_ != Type::Text) return {};
        if (small_ != kHeap) return std::string_view(inlineChars(), small_);
        return std::string_view(u_.s->data, u_.s->size);
    }
    DateTime toDateTime() const;
    bool toBool() const;

    // Same type and value; Int 1 equals Float 1.0; Null equals only Null.
    friend bool operator==(const Variant& a, const Variant& b);

private:
    struct TextRep {
        uint32_t refs;
        uint32_t size;
        char data[1];
    };
    void release() noexcept {
        if (heapText() && --u_.s->refs == 0) freeText();
    }
    void freeText() noexcept;
    bool heapText() const { return type_ == Type::Text && small_ == kHeap; }
    char* inlineChars() { return reinterpret_cast<char*>(this) + 2; }
    const char* inlineChars() const { return reinterpret_cast<const char*>(this) + 2; }
    static constexpr uint8_t kHeap = 0xFF;
    static constexpr size_t kInlineMax = 14;  // texts this short live in the Variant itself

    Type type_;
    uint8_t small_ = 0;  // inline text length, or kHeap
    char pad_[6] = {};
    union {
        int64_t i;
        double d;
        bool b;
        TextRep* s;
    } u_;
};

static_assert(sizeof(Variant) == 16, "Variant is meant to stay 16 bytes");

}  // namespace db
