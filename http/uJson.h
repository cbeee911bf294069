#pragma once
// A small document model for the JSON texts of the CRPT API and of the back office's CRPT
// requests: objects, arrays, name/value pairs and typed values, a parser that splits text
// at its top-level separators and a writer of compact text. Texts are UTF-8; numbers are
// read and written without the locale.
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"

// Every failure of this unit: "<" + the failing node's class + ">" + the detail.
QOR_DECLARE_EXCEPTION(EJsonException, Exception)

enum TJsonValueType { jvNone, jvNull, jvString, jvNumber, jvBoolean, jvObject, jvArray };
enum TJsonStructType { jsNone, jsArray, jsObject };

// Deeper nesting is refused with a parse error: the parser recurses per level.
inline constexpr int kMaxJsonDepth = 200;

const char* JsonValueTypeName(TJsonValueType t);

class TJsonObject;
class TJsonArray;
class TJsonPair;

class TJsonBase {
public:
    explicit TJsonBase(TJsonBase* owner) : FOwner(owner) {}
    virtual ~TJsonBase() = default;
    TJsonBase(const TJsonBase&) = delete;
    TJsonBase& operator=(const TJsonBase&) = delete;

    virtual const char* ClassName() const = 0;
    TJsonBase* Owner() const { return FOwner; }

protected:
    [[noreturn]] void RaiseError(const std::string& detail) const;
    [[noreturn]] void RaiseParseError(const std::string& text) const;
    [[noreturn]] void RaiseAssignError(const TJsonBase* source) const;
    // The name of the nearest enclosing pair, empty for a root.
    std::string PairName() const;

    friend class TJsonValue;
    friend class TJsonObject;
    friend class TJsonArray;
    friend class TJsonPair;
    friend class TJson;

    TJsonBase* FOwner;  // not owned
};

class TJsonValue : public TJsonBase {
public:
    explicit TJsonValue(TJsonBase* owner = nullptr);
    ~TJsonValue() override;
    const char* ClassName() const override { return "TJsonValue"; }

    TJsonValueType ValueType() const { return FValueType; }
    bool IsEmpty() const { return FValueType == jvNone; }
    bool IsNull() const { return FValueType == jvNull; }

    std::string AsString() const;
    int AsInteger() const;
    long double AsNumber() const;
    bool AsBoolean() const;
    TJsonObject& AsObject();
    TJsonArray& AsArray();

    void AsString(const std::string& value);
    void AsInteger(long long value);
    void AsNumber(long double value);
    void AsBoolean(bool value);
    void AsNull();

    // Accepts a TJsonValue, TJsonObject or TJsonArray.
    void Assign(const TJsonBase* source);
    void Clear();
    void Parse(const std::string& text) { ParseAt(text, 0); }
    std::string Stringify() const;

private:
    friend class TJsonObject;
    friend class TJsonArray;
    friend class TJsonPair;
    void ParseAt(const std::string& text, int depth);
    [[noreturn]] void RaiseTypeError(TJsonValueType wanted) const;

    TJsonValueType FValueType = jvNone;
    std::string FStringValue;
    long double FNumberValue = 0;
    bool FBooleanValue = false;
    std::unique_ptr<TJsonObject> FObjectValue;
    std::unique_ptr<TJsonArray> FArrayValue;
};

class TJsonPair : public TJsonBase {
public:
    TJsonPair(TJsonBase* owner, const std::string& name);
    const char* ClassName() const override { return "TJsonPair"; }

    const std::string& Name() const { return FName; }
    TJsonValue& Value() { return FValue; }
    const TJsonValue& Value() const { return FValue; }

    void Assign(const TJsonBase* source);
    void Parse(const std::string& text) { ParseAt(text, 0); }
    std::string Stringify() const;

private:
    friend class TJsonObject;
    void ParseAt(const std::string& text, int depth);

    std::string FName;
    TJsonValue FValue;
};

class TJsonObject : public TJsonBase {
public:
    explicit TJsonObject(TJsonBase* owner = nullptr);
    const char* ClassName() const override { return "TJsonObject"; }

    // Appends a pair with an empty value.
    TJsonPair& Add(const std::string& name);
    // The index of the first pair of that name (ASCII letters in any case), or -1.
    int Find(const std::string& name) const;
    int Count() const { return static_cast<int>(FList.size()); }
    TJsonPair& Items(int index) { return *FList.at(index); }
    const TJsonPair& Items(int index) const { return *FList.at(index); }
    // The value of the first pair of that name; an absent name is appended with an empty
    // value while AutoAdd is set, else it raises "%s not found".
    TJsonValue& Values(const std::string& name);

    // Each appends a pair, never replaces one; PutA copies the array.
    void PutI(const std::string& name, long long value);
    void PutB(const std::string& name, bool value);
    void PutS(const std::string& name, const std::string& value);
    void PutA(const std::string& name, const TJsonArray& value);

    bool AutoAdd = true;

    void Assign(const TJsonBase* source);
    void Clear() { FList.clear(); }
    void Parse(const std::string& text) { ParseAt(text, 0); }
    std::string Stringify() const;

private:
    friend class TJsonValue;
    friend class TJson;
    void ParseAt(const std::string& text, int depth);

    std::vector<std::unique_ptr<TJsonPair>> FList;
};

class TJsonArray : public TJsonBase {
public:
    explicit TJsonArray(TJsonBase* owner = nullptr);
    const char* ClassName() const override { return "TJsonArray"; }

    TJsonValue& Add();
    // Appends a value holding a copy of the object.
    void PutO(const TJsonObject& value);
    int Count() const { return static_cast<int>(FList.size()); }
    TJsonValue& Items(int index) { return *FList.at(index); }
    const TJsonValue& Items(int index) const { return *FList.at(index); }

    void Assign(const TJsonBase* source);
    void Clear() { FList.clear(); }
    void Parse(const std::string& text) { ParseAt(text, 0); }
    std::string Stringify() const;

private:
    friend class TJsonValue;
    friend class TJson;
    void ParseAt(const std::string& text, int depth);

    std::vector<std::unique_ptr<TJsonValue>> FList;
};

// A document: one root, an object or an array. Every name-based operation makes an
// empty object root when there is none and fails when the root is an array.
class TJson : public TJsonBase {
public:
    TJson() : TJsonBase(nullptr) {}
    const char* ClassName() const override { return "TJson"; }

    TJsonStructType StructType() const { return FStructType; }
    TJsonObject& JsonObject();
    TJsonArray& JsonArray();

    void Clear();
    void Parse(const std::string& text);
    std::string Stringify() const;

    TJsonValue& Values(const std::string& name);
    std::string GetS(const std::string& name);
    void PutJI(const std::string& name, long long value);
    void PutJS(const std::string& name, const std::string& value);
    void PutJA(const std::string& name, const TJsonArray& value);

    void CreateObjectIfNone();
    void CreateArrayIfNone();
    void CheckJsonObject();
    void RaiseIfNotObject() const;

private:
    TJsonStructType FStructType = jsNone;
    std::unique_ptr<TJsonArray> FJsonArray;
    std::unique_ptr<TJsonObject> FJsonObject;
};

// The text as a JSON string's inner text.
std::string JsonEncodeString(const std::string& text);
// A string's inner text decoded into `out`; false when it ends in a lone backslash. A
// "\u" escape without four hexadecimal digits raises "Illegal four-hex-digits".
bool JsonDecodeString(const std::string& text, std::string& out);
