/*
 * Holds JSON as a tree: a TJsonValue carries one scalar or owns a TJsonObject or TJsonArray, an
 * object owns TJsonPairs, and a TJson root owns either one object or one array. Parsing trims the
 * text, classifies it by its first and last characters, splits it at top-level separators and
 * recurses, one level deeper for each object or array, raising at kMaxJsonDepth. Stringify walks
 * the same tree back to compact text. Each node keeps its owner, and PairName follows that chain
 * so that each error names the nearest pair. Typed getters convert between kinds where they can
 * and raise EJsonException where they cannot.
 */
#include "uJson.h"

#include <fmt/format.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Every byte at or below space counts, control characters included; UTF-8 bytes are not blank
// because of the unsigned cast.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Folds only ASCII letters. This is why "NULL", "True" and key lookups in Find match whatever
// their case.
bool SameAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A number as the system writes and reads it: an optional sign, digits with an optional
// fraction, an optional exponent; never the locale's separator, never "inf" or "nan".
bool TryReadNumber(const std::string& s, long double& value) {
    // The grammar is checked by hand first; from_chars then reads from past the sign, since it
    // takes no '+', and the sign is applied at the end. Example: "+1.5e3" passes the checks,
    // from_chars reads "1.5e3" as 1500, and the value is 1500.
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const size_t mantissa = i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // Integer and fraction digits are counted together, so ".5" passes here while "-" or "." alone
    // fails.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Any trailing character fails, including blanks ("12 ", "12abc"); callers trim first.
    if (i != s.size()) return false;
    const char* b = s.data() + mantissa;
    const char* e = s.data() + s.size();
    long double v = 0;
    const auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the type's range: the C library gives the nearest value it holds.
        static const locale_t kLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        // strtold_l needs a NUL-terminated copy. The "C" locale keeps '.' as the decimal point
        // whatever the process locale is.
        const std::string digits(b, e);
        v = strtold_l(digits.c_str(), nullptr, kLocale);
    } else if (r.ec != std::errc() || r.ptr != e) {
        return false;
    }
    // The sign is applied only here because parsing began after it, so "-0" gives negative zero.
    value = s[0] == '-' ? -v : v;
    return true;
}

// to_chars writes the shortest text that reads back to the same value. NaN and infinity become
// "null" so the output stays JSON.
std::string NumberText(long double v) {
    if (std::isnan(v) || std::isinf(v)) return "null";  // JSON has no such numbers
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Only the outer characters decide the kind; the contents are checked later by the string, object
// or array parser. A text shorter than two characters can only be a number such as "7", so a lone
// "\"" is jvNone.
TJsonValueType AnalyzeJsonValueType(const std::string& s) {
    long double number;
    if (s.size() < 2) return TryReadNumber(s, number) ? jvNumber : jvNone;
    if (s.front() == '{' && s.back() == '}') return jvObject;
    if (s.front() == '[' && s.back() == ']') return jvArray;
    if (s.front() == '"' && s.back() == '"') return jvString;
    if (SameAsciiCase(s, "null")) return jvNull;
    if (SameAsciiCase(s, "true") || SameAsciiCase(s, "false")) return jvBoolean;
    return TryReadNumber(s, number) ? jvNumber : jvNone;
}

// Index after the string that opens at s[i] (a double quote): past its closing quote, or
// the end of the text.
size_t SkipString(const std::string& s, size_t i) {
    // A backslash makes the next character skipped, so an escaped quote does not close the string.
    // Example: in "a\"b"x, starting at 0, the result is 6, the index of x. An unclosed string runs
    // to the end.
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    return s.size();
}

// Index after the group that opens at s[i] ("[" or "{"), strings and inner groups
// skipped: past its closing bracket, or the end of the text.
size_t SkipGroup(const std::string& s, size_t i) {
    // Brackets inside strings are passed over through SkipString. Example: for [1,{"a":2}]x the
    // depth returns to 0 at the final ']', and the result is the index of x.
    int depth = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            i = SkipString(s, i);
            continue;
        }
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') {
            if (--depth == 0) return i + 1;
        }
        ++i;
    }
    return s.size();
}

// The pieces of the text between separators outside strings and groups, trimmed; a piece
// ended by a separator counts even when empty, the last one only when it is not.
std::vector<std::string> Split(const std::string& s, char separator) {
    // Example: "a, ,b," gives "a", "" and "b", so a trailing separator adds nothing, while an
    // empty text gives no pieces at all. That is how "{}" and "[]" parse as empty. A separator
    // inside a string or group does not split: "\"a\":\"b:c\"" gives two pieces.
    std::vector<std::string> pieces;
    size_t start = 0, i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            i = SkipString(s, i);
        } else if (c == '[' || c == '{') {
            i = SkipGroup(s, i);
        } else if (c == separator) {
            pieces.push_back(TrimBlanks(s.substr(start, i - start)));
            start = ++i;
        } else {
            ++i;
        }
    }
    std::string last = TrimBlanks(s.substr(start));
    if (!last.empty()) pieces.push_back(std::move(last));
    return pieces;
}

// Writes the code point as one to four UTF-8 bytes. Example: 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fails when fewer than four characters remain; v may already be partly written then.
bool TryHex4(const std::string& s, size_t i, uint32_t& v) {
    if (i + 4 > s.size()) return false;
    v = 0;
    for (size_t k = i; k < i + 4; ++k) {
        const int d = HexDigit(s[k]);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

// The four hexadecimal digits at s[i]; raises with the digits found when there are fewer
// than four or one is not hexadecimal.
uint32_t ReadHex4(const std::string& s, size_t i) {
    // s.substr(i, 4) shows whatever is left, possibly fewer than four characters.
    uint32_t v = 0;
    if (!TryHex4(s, i, v))
        throw EJsonException("Illegal four-hex-digits \"" + s.substr(i, 4) + "\"");
    return v;
}

}  // namespace

// The return after the switch serves values outside the enumeration.
const char* JsonValueTypeName(TJsonValueType t) {
    switch (t) {
        case jvNone:
            return "jvNone";
        case jvNull:
            return "jvNull";
        case jvString:
            return "jvString";
        case jvNumber:
            return "jvNumber";
        case jvBoolean:
            return "jvBoolean";
        case jvObject:
            return "jvObject";
        case jvArray:
            return "jvArray";
    }
    return "jvNone";
}

std::string JsonEncodeString(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '/':
                out += "\\/";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                // Raw control characters are not JSON.
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    return out;
}

bool JsonDecodeString(const std::string& s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t cp = ReadHex4(s, i + 1);
                // i is left on the last hex digit so that the loop's ++i steps past it.
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate joins the low one of the next escape; alone it is
                    // no character.
                    uint32_t low = 0;
                    if (i + 6 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' &&
                        TryHex4(s, i + 3, low) && low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    } else {
                        // A high surrogate with no valid low one becomes U+FFFD, and whatever
                        // follows it is read normally.
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    // A low surrogate with no high one before it is replaced too.
                    cp = 0xFFFD;
                }
                AppendUtf8(out, cp);
                break;
            }
            default:
                out += s[i];
        }
    }
    return true;
}

// Example message: "<TJsonObject>id not found".
void TJsonBase::RaiseError(const std::string& detail) const {
    throw EJsonException(std::string("<") + ClassName() + ">" + detail);
}

void TJsonBase::RaiseParseError(const std::string& text) const {
    RaiseError(fmt::format("\"{}\" parse error: {}", PairName(), text));
}

void TJsonBase::RaiseAssignError(const TJsonBase* source) const {
    RaiseError(
        fmt::format("assign error: {} to {}", source ? source->ClassName() : "nil", ClassName()));
}

// A value inside an array inside the pair "items" reports "items"; a node with no pair above it
// reports "".
std::string TJsonBase::PairName() const {
    for (const TJsonBase* node = this; node; node = node->FOwner)
        if (auto* pair = dynamic_cast<const TJsonPair*>(node)) return pair->Name();
    return "";
}

TJsonValue::TJsonValue(TJsonBase* owner) : TJsonBase(owner) {}
TJsonValue::~TJsonValue() = default;

// Every field is reset, so only the field of the current kind is meaningful. Each setter calls
// this first, which also drops any object or array that was held.
void TJsonValue::Clear() {
    FObjectValue.reset();
    FArrayValue.reset();
    FStringValue.clear();
    FNumberValue = 0;
    FBooleanValue = false;
    FValueType = jvNone;
}

void TJsonValue::RaiseTypeError(TJsonValueType wanted) const {
    RaiseError(fmt::format("\"{}\" value type error: {} to {}", PairName(),
                           JsonValueTypeName(FValueType), JsonValueTypeName(wanted)));
}

// None and null read as "", a number reads through NumberText and a boolean as its word. An object
// or array raises, since RaiseTypeError always throws.
std::string TJsonValue::AsString() const {
    switch (FValueType) {
        case jvNone:
        case jvNull:
            return "";
        case jvString:
            return FStringValue;
        case jvNumber:
            return NumberText(FNumberValue);
        case jvBoolean:
            return FBooleanValue ? "true" : "false";
        default:
            RaiseTypeError(jvString);
    }
}

// A string is trimmed and read with the parser's own grammar: "  12 " gives 12, while "12px"
// raises.
long double TJsonValue::AsNumber() const {
    switch (FValueType) {
        case jvNone:
        case jvNull:
            return 0;
        case jvString: {
            long double v;
            if (!TryReadNumber(TrimBlanks(FStringValue), v)) RaiseTypeError(jvNumber);
            return v;
        }
        case jvNumber:
            return FNumberValue;
        case jvBoolean:
            return FBooleanValue ? 1 : 0;
        default:
            RaiseTypeError(jvNumber);
    }
}

// Truncates toward zero: 2.9 gives 2 and -2.9 gives -2. The comparisons are written negated so
// that NaN raises as well.
int TJsonValue::AsInteger() const {
    const long double v = std::trunc(AsNumber());
    if (!(v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()))
        RaiseError(fmt::format("\"{}\" value out of range: {}", PairName(), AsString()));
    return static_cast<int>(v);
}

// A string counts as true only when it is "true" in any letter case, so the string "1" gives
// false.
bool TJsonValue::AsBoolean() const {
    switch (FValueType) {
        case jvNone:
        case jvNull:
            return false;
        case jvBoolean:
            return FBooleanValue;
        case jvNumber:
            return FNumberValue != 0;
        case jvString:
            return SameAsciiCase(FStringValue, "true");
        default:
            RaiseTypeError(jvBoolean);
    }
}

// A value of no kind becomes an empty object owned by this value. Any other kind, null included,
// raises.
TJsonObject& TJsonValue::AsObject() {
    if (FValueType == jvNone) {
        FObjectValue = std::make_unique<TJsonObject>(this);
        FValueType = jvObject;
    }
    if (FValueType != jvObject) RaiseTypeError(jvObject);
    return *FObjectValue;
}

TJsonArray& TJsonValue::AsArray() {
    if (FValueType == jvNone) {
        FArrayValue = std::make_unique<TJsonArray>(this);
        FValueType = jvArray;
    }
    if (FValueType != jvArray) RaiseTypeError(jvArray);
    return *FArrayValue;
}

void TJsonValue::AsString(const std::string& value) {
    Clear();
    FStringValue = value;
    FValueType = jvString;
}

void TJsonValue::AsInteger(long long value) {
    AsNumber(static_cast<long double>(value));
}

void TJsonValue::AsNumber(long double value) {
    Clear();
    FNumberValue = value;
    FValueType = jvNumber;
}

void TJsonValue::AsBoolean(bool value) {
    Clear();
    FBooleanValue = value;
    FValueType = jvBoolean;
}

void TJsonValue::AsNull() {
    Clear();
    FValueType = jvNull;
}

// Makes a deep copy. Copying from itself returns early because Clear would destroy the source
// first. A value, an object or an array may be the source; anything else raises.
void TJsonValue::Assign(const TJsonBase* source) {
    if (auto* v = dynamic_cast<const TJsonValue*>(source)) {
        if (v == this) return;
        Clear();
        switch (v->FValueType) {
            case jvObject:
                AsObject().Assign(v->FObjectValue.get());
                break;
            case jvArray:
                AsArray().Assign(v->FArrayValue.get());
                break;
            default:
                FStringValue = v->FStringValue;
                FNumberValue = v->FNumberValue;
                FBooleanValue = v->FBooleanValue;
                FValueType = v->FValueType;
        }
    } else if (auto* o = dynamic_cast<const TJsonObject*>(source)) {
        Clear();
        AsObject().Assign(o);
    } else if (auto* a = dynamic_cast<const TJsonArray*>(source)) {
        Clear();
        AsArray().Assign(a);
    } else {
        RaiseAssignError(source);
    }
}

// RaiseParseError always throws, so jvNone never falls through to jvNull.
void TJsonValue::ParseAt(const std::string& source, int depth) {
    Clear();
    const std::string text = TrimBlanks(source);
    switch (AnalyzeJsonValueType(text)) {
        case jvNone:
            RaiseParseError(text);
        case jvNull:
            FValueType = jvNull;
            break;
        case jvString: {
            std::string decoded;
            // Only the text between the quotes is decoded.
            if (!JsonDecodeString(text.substr(1, text.size() - 2), decoded)) RaiseParseError(text);
            AsString(decoded);
            break;
        }
        case jvNumber: {
            long double v = 0;
            // The result is not checked because AnalyzeJsonValueType already accepted this text
            // with the same function.
            TryReadNumber(text, v);
            AsNumber(v);
            break;
        }
        case jvBoolean:
            AsBoolean(SameAsciiCase(text, "true"));
            break;
        case jvObject:
            // An object or array is one level deeper; the root starts at 1, so nesting is bounded
            // by kMaxJsonDepth.
            if (depth >= kMaxJsonDepth) RaiseParseError(text);
            AsObject().ParseAt(text, depth + 1);
            break;
        case jvArray:
            if (depth >= kMaxJsonDepth) RaiseParseError(text);
            AsArray().ParseAt(text, depth + 1);
            break;
    }
}

// A value of no kind and a null both give "null".
std::string TJsonValue::Stringify() const {
    switch (FValueType) {
        case jvString:
            return "\"" + JsonEncodeString(FStringValue) + "\"";
        case jvNumber:
            return NumberText(FNumberValue);
        case jvBoolean:
            return FBooleanValue ? "true" : "false";
        case jvObject:
            return FObjectValue->Stringify();
        case jvArray:
            return FArrayValue->Stringify();
        default:
            return "null";
    }
}

// The inner value gets the pair as its owner, which is how PairName finds the name.
TJsonPair::TJsonPair(TJsonBase* owner, const std::string& name)
    : TJsonBase(owner), FName(name), FValue(this) {}

void TJsonPair::Assign(const TJsonBase* source) {
    auto* p = dynamic_cast<const TJsonPair*>(source);
    // RaiseAssignError always throws, so p is not null below.
    if (!p) RaiseAssignError(source);
    if (p == this) return;
    FName = p->FName;
    FValue.Assign(&p->FValue);
}

// Exactly one top-level colon is allowed: "\"a\":1:2" gives three pieces and raises. depth is
// passed on unchanged because a pair is no nesting level.
void TJsonPair::ParseAt(const std::string& text, int depth) {
    const std::vector<std::string> pieces = Split(text, ':');
    if (pieces.size() != 2) RaiseParseError(text);
    const std::string& name = pieces[0];
    if (name.size() < 2 || name.front() != '"' || name.back() != '"') RaiseParseError(name);
    if (!JsonDecodeString(name.substr(1, name.size() - 2), FName)) RaiseParseError(name);
    FValue.ParseAt(pieces[1], depth);
}

std::string TJsonPair::Stringify() const {
    return "\"" + JsonEncodeString(FName) + "\":" + FValue.Stringify();
}

TJsonObject::TJsonObject(TJsonBase* owner) : TJsonBase(owner) {}

// No check is made for an existing name. Each pair is held by unique_ptr, so a returned reference
// stays valid while the list grows.
TJsonPair& TJsonObject::Add(const std::string& name) {
    FList.push_back(std::make_unique<TJsonPair>(this, name));
    return *FList.back();
}

// Compares names ignoring ASCII case and returns the first match, so with duplicate names the
// earliest pair is found.
int TJsonObject::Find(const std::string& name) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (SameAsciiCase(FList[i]->Name(), name)) return static_cast<int>(i);
    return -1;
}

// With AutoAdd set, a missing name is appended as a value of no kind; otherwise the lookup raises.
TJsonValue& TJsonObject::Values(const std::string& name) {
    const int i = Find(name);
    if (i >= 0) return FList[i]->Value();
    if (!AutoAdd) RaiseError(name + " not found");
    return Add(name).Value();
}

// The Put methods always append, so putting the same name twice leaves two pairs; Values then
// finds the first.
void TJsonObject::PutI(const std::string& name, long long value) {
    Add(name).Value().AsInteger(value);
}

void TJsonObject::PutB(const std::string& name, bool value) {
    Add(name).Value().AsBoolean(value);
}

void TJsonObject::PutS(const std::string& name, const std::string& value) {
    Add(name).Value().AsString(value);
}

void TJsonObject::PutA(const std::string& name, const TJsonArray& value) {
    Add(name).Value().AsArray().Assign(&value);
}

void TJsonObject::Assign(const TJsonBase* source) {
    auto* o = dynamic_cast<const TJsonObject*>(source);
    if (!o) RaiseAssignError(source);
    if (o == this) return;
    Clear();
    // Add gives the name, and Assign copies the pair's name and a deep copy of its value.
    for (const auto& pair : o->FList) Add(pair->Name()).Assign(pair.get());
}

void TJsonObject::ParseAt(const std::string& source, int depth) {
    Clear();
    const std::string text = TrimBlanks(source);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') RaiseParseError(text);
    // Each piece gets a pair with an empty name, which TJsonPair::ParseAt then fills. A pair that
    // fails raises, and the pairs parsed before it stay in the list.
    for (const std::string& piece : Split(TrimBlanks(text.substr(1, text.size() - 2)), ','))
        Add("").ParseAt(piece, depth);
}

std::string TJsonObject::Stringify() const {
    std::string out = "{";
    for (size_t i = 0; i < FList.size(); ++i) {
        if (i) out += ',';
        out += FList[i]->Stringify();
    }
    return out + "}";
}

TJsonArray::TJsonArray(TJsonBase* owner) : TJsonBase(owner) {}

// The new value is owned by the array, so PairName reaches the pair above the array.
TJsonValue& TJsonArray::Add() {
    FList.push_back(std::make_unique<TJsonValue>(this));
    return *FList.back();
}

void TJsonArray::PutO(const TJsonObject& value) {
    Add().AsObject().Assign(&value);
}

void TJsonArray::Assign(const TJsonBase* source) {
    auto* a = dynamic_cast<const TJsonArray*>(source);
    if (!a) RaiseAssignError(source);
    if (a == this) return;
    Clear();
    for (const auto& v : a->FList) Add().Assign(v.get());
}

void TJsonArray::ParseAt(const std::string& source, int depth) {
    Clear();
    const std::string text = TrimBlanks(source);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') RaiseParseError(text);
    // An empty piece, as in "[1,,2]", reaches TJsonValue::ParseAt and raises; a trailing comma, as
    // in "[1,]", yields nothing.
    for (const std::string& piece : Split(TrimBlanks(text.substr(1, text.size() - 2)), ','))
        Add().ParseAt(piece, depth);
}

// Both Stringify methods write no blanks between items.
std::string TJsonArray::Stringify() const {
    std::string out = "[";
    for (size_t i = 0; i < FList.size(); ++i) {
        if (i) out += ',';
        out += FList[i]->Stringify();
    }
    return out + "]";
}

void TJson::Clear() {
    FJsonArray.reset();
    FJsonObject.reset();
    FStructType = jsNone;
}

// Does nothing when the root already holds something; RaiseIfNotObject then catches a root that is
// an array.
void TJson::CreateObjectIfNone() {
    if (FStructType != jsNone) return;
    FJsonObject = std::make_unique<TJsonObject>(this);
    FStructType = jsObject;
}

void TJson::CreateArrayIfNone() {
    if (FStructType != jsNone) return;
    FJsonArray = std::make_unique<TJsonArray>(this);
    FStructType = jsArray;
}

void TJson::RaiseIfNotObject() const {
    if (FStructType != jsObject) RaiseError("json struct type is not jsObject");
}

void TJson::CheckJsonObject() {
    CreateObjectIfNone();
    RaiseIfNotObject();
}

TJsonObject& TJson::JsonObject() {
    CheckJsonObject();
    return *FJsonObject;
}

TJsonArray& TJson::JsonArray() {
    CreateArrayIfNone();
    if (FStructType != jsArray) RaiseError("json struct type is not jsArray");
    return *FJsonArray;
}

// The root must be an object or an array, so "5" or "\"x\"" alone raise.
void TJson::Parse(const std::string& source) {
    Clear();
    const std::string text = TrimBlanks(source);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        CreateArrayIfNone();
        FJsonArray->ParseAt(text, 1);
    } else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        CreateObjectIfNone();
        FJsonObject->ParseAt(text, 1);
    } else {
        RaiseParseError(text);
    }
}

// An empty root gives an empty text, not "null".
std::string TJson::Stringify() const {
    switch (FStructType) {
        case jsArray:
            return FJsonArray->Stringify();
        case jsObject:
            return FJsonObject->Stringify();
        default:
            return "";
    }
}

// Turns an empty root into an object and raises when the root is an array.
TJsonValue& TJson::Values(const std::string& name) {
    return JsonObject().Values(name);
}

// Goes through Values, so a missing name raises unless the object's AutoAdd is set, and a name
// found with no kind reads as "".
std::string TJson::GetS(const std::string& name) {
    return Values(name).AsString();
}

void TJson::PutJI(const std::string& name, long long value) {
    JsonObject().PutI(name, value);
}

void TJson::PutJS(const std::string& name, const std::string& value) {
    JsonObject().PutS(name, value);
}

void TJson::PutJA(const std::string& name, const TJsonArray& value) {
    JsonObject().PutA(name, value);
}
