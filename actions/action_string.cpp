/*
 * Splits action strings into fields, converts single fields, and joins fields back into a string.
 * ActionFields splits once on construction and keeps the whole text so that every failure, raised
 * through fail, can quote it. Each converter goes through text() first, so a missing field is
 * reported as "has no field N" before any conversion is tried. Integers, booleans and colours
 * share ParseInteger. ResolveColour turns a stored colour value into a pixel colour.
 */
#include "actions/action_string.h"

#include <charconv>
#include <cstdlib>
#include <iterator>

#include "core/ascii.h"
#include "core/error.h"

namespace pictorix {

std::vector<std::string> SplitFields(const std::string& text, const std::string& separator) {
    std::vector<std::string> fields;
    // With an empty separator, find would match at `start` every time without advancing, so the
    // whole text is returned as one field.
    if (separator.empty()) {
        fields.push_back(text);
        return fields;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        if (at == std::string::npos) break;
        fields.push_back(text.substr(start, at - start));
        // Example: "a;;b" finds ";" at 1 and gives "a", then finds it at 2 and gives "", and the
        // tail gives "b".
        start = at + separator.size();
    }
    fields.push_back(text.substr(start));
    return fields;
}

ActionFields::ActionFields(const std::string& action) : action_(action), fields_(SplitFields(action, ";")) {}

void ActionFields::fail(std::size_t index, const char* expected) const {
    // A field past the end has no text to quote, so it gets its own message.
    if (index >= fields_.size())
        throw Error("The action \"" + action_ + "\" is malformed: it has no field " + std::to_string(index));
    throw Error("The action \"" + action_ + "\" is malformed: field " + std::to_string(index) + " \"" +
                fields_[index] + "\" is not " + expected);
}

const std::string& ActionFields::text(std::size_t index) const {
    // The empty `expected` is never shown, because fail uses it only for a field that exists.
    if (index >= fields_.size()) fail(index, "");
    return fields_[index];
}

std::vector<std::string> ActionFields::textsFrom(std::size_t first) const {
    if (first >= fields_.size()) return {};
    return std::vector<std::string>(fields_.begin() + static_cast<std::ptrdiff_t>(first), fields_.end());
}

ActionText& ActionText::set(std::size_t index, std::string text) {
    // Resizing fills any skipped index with an empty string, which format writes as an empty
    // field.
    if (index >= fields_.size()) fields_.resize(index + 1);
    fields_[index] = std::move(text);
    return *this;
}

ActionText& ActionText::append(std::string text) {
    fields_.push_back(std::move(text));
    return *this;
}

std::string ActionText::format() const {
    // The constructor always stores the keyword, so front() has an element to read.
    std::string action = fields_.front();
    for (std::size_t i = 1; i < fields_.size(); ++i) action += ";" + fields_[i];
    return action;
}

namespace {

bool ParseInteger(const std::string& s, long long& value) {
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // The '+' is skipped because from_chars accepts only '-'; a lone "+" then leaves nothing and
    // fails.
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // Requiring ptr == last rejects trailing text such as "12px"; an out-of-range value sets ec
    // and also fails.
    return ec == std::errc() && ptr == last;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (AsciiLower(x) != AsciiLower(y)) return false;
    }
    // Both strings must end together, so "tru" and "trueX" both fail.
    return i == a.size() && !b[i];
}

}  // namespace

int ActionFields::integer(std::size_t index) const {
    long long value = 0;
    // Values outside 32 bits fail, so "3000000000" is reported as not a whole number.
    if (!ParseInteger(text(index), value) || value < INT32_MIN || value > INT32_MAX) fail(index, "a whole number");
    return static_cast<int>(value);
}

bool ActionFields::boolean(std::size_t index) const {
    const std::string& s = text(index);
    long long value = 0;
    // Numbers are tried before the words, so "-1" and "2" are true and "0" is false.
    if (ParseInteger(s, value)) return value != 0;
    if (EqualsIgnoringCase(s, "true")) return true;
    if (EqualsIgnoringCase(s, "false")) return false;
    fail(index, "a boolean");
}

double ActionFields::real(std::size_t index) const {
    const std::string& s = text(index);
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+') ++first;
    double value = 0;
    // The fixed format rejects exponent forms such as "1e3", and from_chars rejects leading
    // spaces.
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (first == last || ec != std::errc() || ptr != last) fail(index, "a number");
    return value;
}

std::int32_t ActionFields::colour(std::size_t index) const {
    long long value = 0;
    // Colours are written as signed 32-bit values; the unsigned spelling of the same
    // bits is accepted too.
    if (!ParseInteger(text(index), value) || value < INT32_MIN || value > UINT32_MAX) fail(index, "a colour");
    // Example: "4294967295" becomes 0xFFFFFFFF as an unsigned value and is stored as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

Color ResolveColour(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    if ((bits >> 24) != 0xFF) return bits & 0x00FFFFFFu;
    // The classic Windows scheme, by system colour index (COLOR_SCROLLBAR = 0 ...
    // COLOR_MENUBAR = 30).
    static constexpr Color kSystemColours[] = {
        RGB(212, 208, 200),  //  0 scroll bar
        RGB(58, 110, 165),   //  1 desktop
        RGB(10, 36, 106),    //  2 active caption
        RGB(128, 128, 128),  //  3 inactive caption
        RGB(212, 208, 200),  //  4 menu
        RGB(255, 255, 255),  //  5 window
        RGB(0, 0, 0),        //  6 window frame
        RGB(0, 0, 0),        //  7 menu text
        RGB(0, 0, 0),        //  8 window text
        RGB(255, 255, 255),  //  9 caption text
        RGB(212, 208, 200),  // 10 active border
        RGB(212, 208, 200),  // 11 inactive border
        RGB(128, 128, 128),  // 12 application workspace
        RGB(10, 36, 106),    // 13 highlight
        RGB(255, 255, 255),  // 14 highlight text
        RGB(212, 208, 200),  // 15 button face
        RGB(128, 128, 128),  // 16 button shadow
        RGB(128, 128, 128),  // 17 grey text
        RGB(0, 0, 0),        // 18 button text
        RGB(212, 208, 200),  // 19 inactive caption text
        RGB(255, 255, 255),  // 20 button highlight
        RGB(64, 64, 64),     // 21 3D dark shadow
        RGB(212, 208, 200),  // 22 3D light
        RGB(0, 0, 0),        // 23 tooltip text
        RGB(255, 255, 225),  // 24 tooltip background
        RGB(181, 181, 181),  // 25 (unused)
        RGB(0, 0, 128),      // 26 hot-tracked item
        RGB(166, 202, 240),  // 27 gradient of the active caption
        RGB(192, 192, 192),  // 28 gradient of the inactive caption
        RGB(49, 106, 197),   // 29 menu highlight
        RGB(212, 208, 200),  // 30 menu bar
    };
    const unsigned index = bits & 0xFF;
    if (index < std::size(kSystemColours)) return kSystemColours[index];
    return kBlack;
}

// The reader treats any non-zero number as true, so "-1" reads back as true.
std::string BooleanField(bool value) { return value ? "-1" : "0"; }

// Example: kWindowTextColour is written as "-16777208".
std::string ColourField(std::int32_t value) { return std::to_string(value); }

}  // namespace pictorix
