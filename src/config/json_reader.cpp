/*
 * Implements the typed reader over one string view: an index walks the text byte by byte, the
 * grammar is checked here, and the first fault keeps its description and byte index until fault()
 * turns the index into a line and column. Typed reads skip white space and peek; a value of the
 * wrong kind is read and described by invalid_type. JsonSeq and JsonMap share before_item for
 * commas and closing brackets. read_array, read_object and skip_value share one depth counter
 * through enter and leave. A record fault has no index until fix_position, or fault() itself,
 * gives it the current one.
 */
#include "config/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <vector>

#include "config/json_mismatch.hpp"
#include "core/unicode.hpp"

namespace vekora {

namespace {

// Fault texts used in several places; users see them, so the wording must stay fixed.
constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// a * 10 + b would exceed limit.
template <class T>
bool overflows(T a, T b, T limit) {
  // Checked before multiplying, so the sum itself never overflows. With limit 2147483647: a =
  // 214748364 and b = 8 overflows, while b = 7 does not.
  return a >= limit / 10 && (a > limit / 10 || b > limit % 10);
}

// -1 marks a byte that is not a hex digit.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// --- sequences and objects -------------------------------------------------------------

JsonSeq::Next JsonReader::item_fault(std::string_view description) {
  // Returns Fault so callers can hand it back directly; the position is one past the current byte.
  peek_error(description);
  return JsonSeq::Next::Fault;
}

// Before an element or member: the closing bracket, or a comma between items.
JsonSeq::Next JsonReader::before_item(bool& first, char close, std::string_view comma_or_end,
                                      std::string_view eof) {
  using Next = JsonSeq::Next;
  // The first item needs no comma and every later one needs one. "[]" ends at once. "[1 2]" faults
  // "expected `,` or `]`". In "[1,]" the bracket after the comma faults "trailing comma". Nullopt
  // at the end compares unequal to the bracket.
  auto peek = skip_whitespace();
  if (peek == close) return Next::End;
  if (peek == ',' && !first) {
    eat();
    peek = skip_whitespace();
  } else if (peek) {
    if (!first) return item_fault(comma_or_end);
    first = false;
  } else {
    return item_fault(eof);
  }
  // A comma followed by the end of the text.
  if (!peek) return item_fault(EOF_VALUE);
  if (*peek == close) return item_fault("trailing comma");
  return Next::Item;
}

JsonSeq::Next JsonSeq::next() {
  return reader_.before_item(first_, ']', "expected `,` or `]`", "EOF while parsing a list");
}

JsonMap::Next JsonMap::next_key(std::string& key) {
  const Next next = reader_.before_item(first_, '}', "expected `,` or `}`", "EOF while parsing an object");
  if (next != Next::Item) return next;
  // Only a quoted key is accepted; parse_string reads it unescaped after the opening quote.
  if (reader_.peek_or_null() != '"') return reader_.item_fault("key must be a string");
  reader_.eat();
  key.clear();
  return reader_.parse_string(key) ? Next::Item : Next::Fault;
}

bool JsonMap::colon() {
  const auto peek = reader_.skip_whitespace();
  if (peek == ':') {
    reader_.eat();
    return true;
  }
  // The wording depends on whether any byte is left.
  return reader_.peek_error(peek ? "expected `:`" : "EOF while parsing an object");
}

// Runs after the element callback, which can stop early, such as a struct array with more elements
// than fields. A comma then gives "trailing characters", or "trailing comma" when "]" follows it.
bool JsonReader::end_seq() {
  const auto peek = skip_whitespace();
  if (peek == ']') {
    eat();
    return true;
  }
  if (peek == ',') {
    eat();
    return peek_error(skip_whitespace() == ']' ? "trailing comma" : "trailing characters");
  }
  return peek_error(peek ? "trailing characters" : "EOF while parsing a list");
}

bool JsonReader::end_map() {
  const auto peek = skip_whitespace();
  if (peek == '}') {
    eat();
    return true;
  }
  // A comma before the "}" is not accepted.
  if (peek == ',') return peek_error("trailing comma");
  return peek_error(peek ? "trailing characters" : "EOF while parsing an object");
}

bool JsonReader::end() {
  if (skip_whitespace()) return peek_error("trailing characters");
  return true;
}

// --- faults and positions --------------------------------------------------------------

std::optional<unsigned char> JsonReader::skip_whitespace() {
  // Only JSON's four white-space bytes are skipped; any other byte is returned unread.
  while (i_ < s_.size()) {
    const auto c = static_cast<unsigned char>(s_[i_]);
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++i_;
  }
  return std::nullopt;
}

// Overwrites any earlier fault; close() saves and restores the first one around end reads.
bool JsonReader::fail_at(std::size_t index, std::string_view description) {
  fault_description_ = description;
  fault_index_ = index;
  return false;
}

bool JsonReader::peek_error(std::string_view description) {
  return fail_at(std::min(s_.size(), i_ + 1), description);
}

// No index yet: fix_position or fault() supplies where the reader stands then.
bool JsonReader::record_error(std::string description) {
  fault_description_ = std::move(description);
  fault_index_.reset();
  return false;
}

void JsonReader::fix_position() {
  // A fault that already has its index keeps it.
  if (!fault_index_) fault_index_ = i_;
}

JsonFault JsonReader::fault() const {
  const std::size_t index = fault_index_.value_or(i_);
  const std::string_view before = s_.substr(0, index);
  const auto last_lf = before.rfind('\n');
  const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  return {fault_description_, {1 + lines, index - line_start}};
}

bool JsonReader::enter() {
  // The level past MAX_DEPTH faults before its bracket is consumed.
  if (depth_ >= MAX_DEPTH) return peek_error("recursion limit exceeded");
  ++depth_;
  return true;
}

// --- typed values ----------------------------------------------------------------------

bool JsonReader::read_string(std::string& out) {
  const auto peek = skip_whitespace();
  if (!peek) return peek_error(EOF_VALUE);
  if (*peek != '"') return invalid_type("a string");
  eat();
  out.clear();
  return parse_string(out);
}

bool JsonReader::read_bool(bool& out) {
  const auto peek = skip_whitespace();
  if (!peek) return peek_error(EOF_VALUE);
  // The first letter is consumed here and parse_ident checks the rest. "tru" at the end faults
  // EOF, and "trux" faults "expected ident".
  if (*peek == 't' || *peek == 'f') {
    eat();
    out = *peek == 't';
    return parse_ident(out ? "rue" : "alse");
  }
  return invalid_type("a boolean");
}

bool JsonReader::read_u8(std::uint8_t& out) {
  const auto peek = skip_whitespace();
  if (!peek) return peek_error(EOF_VALUE);
  Number n{};
  // The minus is consumed here, so parse_number reads the digits as negative.
  if (*peek == '-') {
    eat();
    if (!parse_number(false, n)) return false;
  } else if (is_digit(*peek)) {
    if (!parse_number(true, n)) return false;
  } else {
    return invalid_type("u8");
  }
  // "256" gives invalid value "integer `256`", and "-1" gives invalid value "integer `-1`". "1.5"
  // and "-0" both come back as floats, so they are invalid types: "floating point `1.5`" and
  // "floating point `-0.0`".
  switch (n.kind) {
    case Number::Unsigned:
      if (n.u <= 255) {
        out = static_cast<std::uint8_t>(n.u);
        return true;
      }
      record_error(invalid_value_text(found_unsigned(n.u), "u8"));
      break;
    case Number::Signed:  // always negative
      record_error(invalid_value_text(found_integer(n.i), "u8"));
      break;
    case Number::Float:
      record_error(invalid_type_text(found_float(n.f), "u8"));
      break;
  }
  // The record fault is placed just after the number.
  fix_position();
  return false;
}

bool JsonReader::read_null(bool& is_null) {
  // Nothing is consumed unless the next byte is "n"; at the end of the text is_null is false.
  is_null = skip_whitespace() == 'n';
  if (!is_null) return true;
  eat();
  return parse_ident("ull");
}

// A scalar is read in full so the fault stands after it; for "[" or "{" nothing is consumed and
// the fault stands at the bracket. A malformed scalar reports its own fault instead.
bool JsonReader::invalid_type(std::string_view expected) {
  std::string found;
  const unsigned char peek = peek_or_null();
  switch (peek) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
    case 'f':
      eat();
      if (!parse_ident(peek == 't' ? "rue" : "alse")) return false;
      found = found_bool(peek == 't');
      break;
    case '"': {
      eat();
      std::string text;
      if (!parse_string(text)) return false;
      found = found_string(text);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (peek != '-' && !is_digit(peek)) return peek_error("expected value");
      Number n{};
      if (peek == '-') eat();
      if (!parse_number(peek != '-', n)) return false;
      if (n.kind == Number::Float) {
        found = found_float(n.f);
      } else {
        found = n.kind == Number::Unsigned ? found_unsigned(n.u) : found_integer(n.i);
      }
    }
  }
  record_error(invalid_type_text(found, expected));
  fix_position();
  return false;
}

// Each byte is consumed before it is compared, so a mismatch is blamed just after the wrong byte.
bool JsonReader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (i_ >= s_.size()) return error(EOF_VALUE);
    if (s_[i_++] != expected) return error("expected ident");
  }
  return true;
}

// --- strings ---------------------------------------------------------------------------

bool JsonReader::parse_string(std::string& out) { return scan_string(&out); }

bool JsonReader::ignore_string() { return scan_string(nullptr); }

// The rest of a string after its opening quote, unescaped into out; without out the string
// is only checked, and then any UTF-16 unit is accepted in a \u escape.
bool JsonReader::scan_string(std::string* out) {
  // Runs of plain bytes are appended in one piece, up to a quote, a backslash or a control byte.
  std::size_t start = i_;
  for (;;) {
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ == s_.size()) return error(EOF_STRING);
    if (out) out->append(s_.substr(start, i_ - start));
    const char c = s_[i_++];
    if (c == '"') return true;
    if (c != '\\') {
      // A string being read is blamed after the character, one being skipped at it.
      if (!out) --i_;
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (!parse_escape(out)) return false;
    start = i_;
  }
}

bool JsonReader::parse_escape(std::string* out) {
  if (i_ >= s_.size()) return error(EOF_STRING);
  char unescaped;
  // The escape letter has been consumed, so an unknown one is blamed after it.
  switch (s_[i_++]) {
    case '"':
      unescaped = '"';
      break;
    case '\\':
      unescaped = '\\';
      break;
    case '/':
      unescaped = '/';
      break;
    case 'b':
      unescaped = '\b';
      break;
    case 'f':
      unescaped = '\f';
      break;
    case 'n':
      unescaped = '\n';
      break;
    case 'r':
      unescaped = '\r';
      break;
    case 't':
      unescaped = '\t';
      break;
    case 'u': {
      // When the string is only being checked, four hex digits are all that is required.
      if (out) return parse_unicode_escape(*out);
      std::uint16_t unit = 0;
      return decode_hex_escape(unit);
    }
    default:
      return error(INVALID_ESCAPE);
  }
  if (out) *out += unescaped;
  return true;
}

// \uXXXX, a UTF-16 unit: a leading surrogate must be followed by an escaped trailing one.
bool JsonReader::parse_unicode_escape(std::string& out) {
  std::uint16_t n1 = 0;
  if (!decode_hex_escape(n1)) return false;
  // A first unit in DC00..DFFF is rejected with this text.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error("lone leading surrogate in hex escape");
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    unicode::append_utf8(out, n1);
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    if (i_ >= s_.size()) return error(EOF_STRING);
    if (s_[i_++] != expected) return error("unexpected end of hex escape");
  }
  std::uint16_t n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
  unicode::append_utf8(out, 0x10000 + ((static_cast<char32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)));
  return true;
}

bool JsonReader::decode_hex_escape(std::uint16_t& out) {
  // With fewer than four bytes left, the reader moves to the end so the EOF fault points there.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return error(EOF_STRING);
  }
  int value = 0;
  bool valid = true;
  // All four bytes are read before judging, so "invalid escape" is blamed after the four.
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(static_cast<unsigned char>(s_[i_ + k]));
    valid = valid && h >= 0;
    value = value * 16 + std::max(h, 0);
  }
  i_ += 4;
  if (!valid) return error(INVALID_ESCAPE);
  out = static_cast<std::uint16_t>(value);
  return true;
}

// --- numbers ---------------------------------------------------------------------------
// The reader checks the grammar itself (its fault texts and positions are the file's), then
// from_chars gives the value: integers stay exact while they fit 64 bits; anything with a
// fraction or an exponent, -0, and larger integers become the nearest double.

bool JsonReader::parse_number(bool positive, Number& out) {
  // For a negative number the caller has consumed "-", so begin steps back to include it for the
  // double conversion.
  const std::size_t begin = positive ? i_ : i_ - 1;  // from_chars reads the sign itself
  const std::size_t digits = i_;
  NumberShape shape;
  if (!scan_number(shape)) return false;
  const char* const first = s_.data();
  if (shape.integral) {
    std::uint64_t u = 0;
    // Above 2^64-1 this conversion fails, and the number falls through to a double.
    if (std::from_chars(first + digits, first + i_, u).ec == std::errc{}) {
      if (positive) {
        out = {Number::Unsigned, u};
        return true;
      }
      // -0 and integers below the smallest 64-bit one are doubles.
      if (u != 0 && u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        // u can be at most 2^63, so "-9223372036854775808" wraps through unsigned arithmetic to
        // the smallest int64_t.
        out = {Number::Signed, 0, static_cast<std::int64_t>(0 - u)};
        return true;
      }
    }
  }
  double f = 0;
  // On out of range, from_chars leaves f unchanged. The order decides: "1e400" has order 401 and
  // faults, while "1e-400" has order -399 and reads as a signed zero.
  if (std::from_chars(first + begin, first + i_, f).ec == std::errc::result_out_of_range) {
    // Too large, or too small to be anything but zero: the order tells which.
    if (shape.order > 0) return error("number out of range");
    f = positive ? 0.0 : -0.0;
  }
  out = {Number::Float, 0, 0, f};
  return true;
}

// Moves past a number's text after its sign.
bool JsonReader::scan_number(NumberShape& shape) {
  if (i_ >= s_.size()) return error(EOF_VALUE);
  const auto first = static_cast<unsigned char>(s_[i_++]);
  // A leading zero may not be followed by another digit: "01" is invalid.
  if (first == '0') {
    if (is_digit(peek_or_null())) return peek_error(INVALID_NUMBER);
  } else if (!is_digit(first)) {
    return error(INVALID_NUMBER);
  } else {
    // The order counts the integer digits: "123.4" has order 3.
    shape.nonzero = true;
    shape.order = 1;
    for (; is_digit(peek_or_null()); eat()) ++shape.order;
  }

  if (peek_or_null() == '.') {
    eat();
    shape.integral = false;
    // "1." at the end faults EOF, and "1.x" faults "invalid number".
    if (!is_digit(peek_or_null())) return peek_error(i_ < s_.size() ? INVALID_NUMBER : EOF_VALUE);
    for (; is_digit(peek_or_null()); eat()) {
      if (shape.nonzero) continue;
      // Zeros before the first significant digit lower the order: "0.001" has order -2.
      if (peek_or_null() == '0') {
        --shape.order;
      } else {
        shape.nonzero = true;
      }
    }
  }

  const unsigned char e = peek_or_null();
  if (e != 'e' && e != 'E') return true;
  eat();
  shape.integral = false;
  bool positive_exp = true;
  if (peek_or_null() == '+') {
    eat();
  } else if (peek_or_null() == '-') {
    eat();
    positive_exp = false;
  }
  if (i_ >= s_.size()) return error(EOF_VALUE);
  const auto exp_first = static_cast<unsigned char>(s_[i_++]);
  if (!is_digit(exp_first)) return error(INVALID_NUMBER);
  int exp = exp_first - '0';
  while (is_digit(peek_or_null())) {
    const int digit = peek_or_null() - '0';
    eat();
    // The exponent would pass int's limit at this digit.
    if (overflows(exp, digit, std::numeric_limits<int>::max())) {
      // An exponent this long leaves only zero, or a number too large, blamed at this digit.
      if (shape.nonzero && positive_exp) return error("number out of range");
      while (is_digit(peek_or_null())) eat();
      // With the lowest order, parse_number takes an out-of-range result as zero.
      shape.order = std::numeric_limits<long long>::min();
      return true;
    }
    exp = exp * 10 + digit;
  }
  shape.order += positive_exp ? exp : -static_cast<long long>(exp);
  return true;
}

// Used only when skipping, so the grammar is checked but no value is formed; "1e999" passes here.
bool JsonReader::ignore_integer() {
  const unsigned char first = peek_or_null();
  // Consumed only if a byte exists, so a fault at the end is blamed at the text's end.
  if (i_ < s_.size()) eat();
  if (first == '0') {
    if (is_digit(peek_or_null())) return peek_error(INVALID_NUMBER);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek_or_null())) eat();
  } else {
    return error(INVALID_NUMBER);
  }
  const unsigned char next = peek_or_null();
  if (next == '.') return ignore_decimal();
  if (next == 'e' || next == 'E') return ignore_exponent();
  return true;
}

bool JsonReader::ignore_decimal() {
  eat();  // '.'
  bool digits = false;
  while (is_digit(peek_or_null())) {
    eat();
    digits = true;
  }
  // A "." needs at least one digit after it.
  if (!digits) return peek_error(INVALID_NUMBER);
  const unsigned char next = peek_or_null();
  if (next == 'e' || next == 'E') return ignore_exponent();
  return true;
}

bool JsonReader::ignore_exponent() {
  eat();  // 'e' or 'E'
  if (peek_or_null() == '+' || peek_or_null() == '-') eat();
  const unsigned char first = peek_or_null();
  if (i_ < s_.size()) eat();
  if (!is_digit(first)) return error(INVALID_NUMBER);
  while (is_digit(peek_or_null())) eat();
  return true;
}

// --- skipping --------------------------------------------------------------------------
// Iterative, with an explicit stack of the open brackets, so a hostile file can't exhaust
// the call stack; the depth limit still applies.

bool JsonReader::skip_value() {
  // One entry per open bracket, in nesting order; every push goes through enter and every pop
  // through leave.
  std::vector<char> open;
  for (;;) {
    const auto peek = skip_whitespace();
    if (!peek) return peek_error(EOF_VALUE);
    bool opened = false;
    switch (*peek) {
      case 'n':
        eat();
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        eat();
        if (!parse_ident("alse")) return false;
        break;
      case '-':
        eat();
        if (!ignore_integer()) return false;
        break;
      case '"':
        eat();
        if (!ignore_string()) return false;
        break;
      case '[':
      case '{':
        if (!enter()) return false;
        eat();
        open.push_back(static_cast<char>(*peek));
        opened = true;
        break;
      default:
        if (!is_digit(*peek)) return peek_error("expected value");
        if (!ignore_integer()) return false;
    }
    // A scalar that stands alone is the whole value.
    if (!opened && open.empty()) return true;

    // After a value, or right after an opening bracket: a comma, or closing brackets.
    bool accept_comma = !opened;
    for (;;) {
      const auto next = skip_whitespace();
      const char frame = open.back();
      if (next == ',' && accept_comma) {
        eat();
        break;
      }
      // Only the bracket that matches the innermost open one closes it. In "[1,]" the "]" after
      // the comma comes up as a value and faults "expected value".
      if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
        eat();
        open.pop_back();
        leave();
        if (open.empty()) return true;
        accept_comma = true;
        continue;
      }
      if (!next) return peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }

    // Inside an object, each member's key and colon are read before its value.
    if (open.back() == '{') {
      const auto key = skip_whitespace();
      if (key != '"') return peek_error(key ? "key must be a string" : "EOF while parsing an object");
      eat();
      if (!ignore_string()) return false;
      const auto colon = skip_whitespace();
      if (colon != ':') return peek_error(colon ? "expected `:`" : "EOF while parsing an object");
      eat();
    }
  }
}

}  // namespace vekora
