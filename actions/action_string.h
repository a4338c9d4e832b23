#pragma once
// Action strings: one editing action as one line, fields separated by ";", field 0
// the kind keyword. These helpers split a string and convert its fields; a field
// that is missing or does not convert throws Error naming the action.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "core/bitmap.h"

namespace pictorix {

// Splits at every occurrence of `separator`, keeping empty fields: "a;;b" gives
// three fields, "" one empty field, a trailing separator an empty last field.
std::vector<std::string> SplitFields(const std::string& text, const std::string& separator);

// A field position given by name: one of the per-kind field enums, whose values are
// the positions in the action string.
template <typename Field>
concept FieldName = std::is_enum_v<Field>;

template <FieldName Field>
constexpr std::size_t FieldIndex(Field field) {
    return static_cast<std::size_t>(field);
}

// The fields of one action string, with conversions that name the action when
// they fail. Every reader takes the field's position or its name.
class ActionFields {
public:
    explicit ActionFields(const std::string& action);

    const std::string& action() const { return action_; }
    std::size_t size() const { return fields_.size(); }
    bool has(std::size_t index) const { return index < fields_.size(); }

    // The field as it stands; throws when the action has no such field.
    const std::string& text(std::size_t index) const;
    // Field 0, the kind keyword.
    const std::string& keyword() const { return text(0); }
    // Decimal integer with an optional sign, nothing else.
    int integer(std::size_t index) const;
    // A number (non-zero is true) or the words True / False in any letter case.
    bool boolean(std::size_t index) const;
    // Decimal number with an optional fraction.
    double real(std::size_t index) const;
    // A 32-bit signed colour value; system colours (top byte 0xFF) are kept as they are
    // (ResolveColour turns one into a pixel colour).
    std::int32_t colour(std::size_t index) const;
    // Units: only "percents" means percent; any other word means pixels.
    bool percents(std::size_t index) const { return text(index) == "percents"; }
    // The fields from `first` to the end, none when the action stops before it.
    std::vector<std::string> textsFrom(std::size_t first) const;

    bool has(FieldName auto field) const { return has(FieldIndex(field)); }
    const std::string& text(FieldName auto field) const { return text(FieldIndex(field)); }
    int integer(FieldName auto field) const { return integer(FieldIndex(field)); }
    bool boolean(FieldName auto field) const { return boolean(FieldIndex(field)); }
    double real(FieldName auto field) const { return real(FieldIndex(field)); }
    std::int32_t colour(FieldName auto field) const { return colour(FieldIndex(field)); }
    bool percents(FieldName auto field) const { return percents(FieldIndex(field)); }
    std::vector<std::string> textsFrom(FieldName auto first) const { return textsFrom(FieldIndex(first)); }

private:
    [[noreturn]] void fail(std::size_t index, const char* expected) const;

    std::string action_;
    std::vector<std::string> fields_;
};

// Writing an action string field by field: the keyword, then each field's text as it
// is (empty ones included), joined by ";". A field skipped before a set one is written
// empty; the string ends with the last field set or appended.
class ActionText {
public:
    explicit ActionText(std::string keyword) : fields_{std::move(keyword)} {}

    ActionText& set(FieldName auto field, std::string text) { return set(FieldIndex(field), std::move(text)); }
    // The field after the last one.
    ActionText& append(std::string text);

    std::string format() const;

private:
    ActionText& set(std::size_t index, std::string text);

    std::vector<std::string> fields_;
};

// The pixel colour of a colour field value. A plain colour 0x00BBGGRR is itself; a
// value whose top byte is 0xFF names a system colour by the index in its low byte and
// becomes that colour of the classic Windows scheme (index 8, the window-text colour
// that the system writes, is black); an unknown index gives black. Any other top byte
// is dropped.
Color ResolveColour(std::int32_t value);

// Writing fields: booleans as "-1" and "0", colours as the decimal signed value.
std::string BooleanField(bool value);
std::string ColourField(std::int32_t value);

// The system colour that the text watermark's font colour defaults to.
constexpr std::int32_t kWindowTextColour = static_cast<std::int32_t>(0xFF000008u);

}  // namespace pictorix
