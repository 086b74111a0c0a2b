// A JSON reader for typed records that describes each fault in fixed words, with its line and
// byte column: the user is shown these texts when config.json is damaged, so they stay the
// same from release to release. It reads what a record asks for (a string, a boolean, a small
// integer, a sequence, a struct given as an object or an array) and skips anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vekora {

// Where a fault was found: the 1-based line, and the bytes before it on that line.
struct JsonPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct JsonFault {
  std::string description;
  JsonPosition position;
};

class JsonReader;

// The elements of an array whose "[" has been read.
class JsonSeq {
 public:
  enum class Next { Item, End, Fault };
  explicit JsonSeq(JsonReader& reader) : reader_(reader) {}
  // Item: an element starts at the next byte; End: the array's "]" is next.
  Next next();

 private:
  JsonReader& reader_;
  bool first_ = true;
};

// The members of an object whose "{" has been read.
class JsonMap {
 public:
  using Next = JsonSeq::Next;
  explicit JsonMap(JsonReader& reader) : reader_(reader) {}
  // Item: key holds the next member's key (unescaped); End: the object's "}" is next.
  Next next_key(std::string& key);
  // The ":" between a key and its value.
  bool colon();

 private:
  JsonReader& reader_;
  bool first_ = true;
};

class JsonReader {
 public:
  // Arrays and objects may nest this deep; the next level is a fault.
  static constexpr int MAX_DEPTH = 128;

  explicit JsonReader(std::string_view text) : s_(text) {}

  // Every reading operation returns false after a fault, which fault() then describes.
  bool read_string(std::string& out);
  bool read_bool(bool& out);
  bool read_u8(std::uint8_t& out);
  // A null is next (and read); otherwise nothing is read.
  bool read_null(bool& is_null);
  // Any well-formed value, dropped.
  bool skip_value();

  // A sequence: on_seq(JsonSeq&) reads the elements up to the closing "]".
  template <class OnSeq>
  bool read_seq(std::string_view expected, OnSeq&& on_seq);
  // A struct as an object (on_map(JsonMap&) reads the members up to the "}") or as an
  // array (on_seq(JsonSeq&) reads as many elements as the struct has fields).
  template <class OnMap, class OnSeq>
  bool read_struct(std::string_view expected, OnMap&& on_map, OnSeq&& on_seq);

  // Only white space is left.
  bool end();

  // A fault of the record itself (a repeated or missing field, a short array). It takes the
  // position where the reader stands when the enclosing struct has been closed.
  bool record_error(std::string description);

  JsonFault fault() const;

 private:
  friend class JsonSeq;
  friend class JsonMap;

  struct Number {
    enum Kind { Unsigned, Signed, Float } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };
  // What turning a checked number's text into a value needs to know of it.
  struct NumberShape {
    bool integral = true;  // no fraction and no exponent
    bool nonzero = false;  // a digit other than 0 before the exponent
    // Roughly the power of ten of the first significant digit: enough to tell a number too
    // large for a double from one too small, both out of range for from_chars.
    long long order = 0;
  };

  std::optional<unsigned char> skip_whitespace();
  JsonSeq::Next item_fault(std::string_view description);
  JsonSeq::Next before_item(bool& first, char close, std::string_view comma_or_end, std::string_view eof);
  unsigned char peek_or_null() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0; }
  void eat() { ++i_; }

  bool fail_at(std::size_t index, std::string_view description);
  bool error(std::string_view description) { return fail_at(i_, description); }
  bool peek_error(std::string_view description);
  void fix_position();

  bool enter();
  void leave() { --depth_; }

  bool parse_ident(std::string_view rest);
  bool parse_string(std::string& out);
  bool ignore_string();
  bool scan_string(std::string* out);
  bool parse_escape(std::string* out);
  bool parse_unicode_escape(std::string& out);
  bool decode_hex_escape(std::uint16_t& out);

  // Reads the number after its sign, which is consumed when !positive.
  bool parse_number(bool positive, Number& out);
  bool scan_number(NumberShape& shape);
  bool ignore_integer();
  bool ignore_decimal();
  bool ignore_exponent();

  // Reads the scalar (or looks at the bracket) that stands where `expected` was wanted and
  // records the type fault; false.
  bool invalid_type(std::string_view expected);

  bool end_seq();
  bool end_map();
  // After a fault inside a struct or sequence, its end is still read (it can move the
  // position a record fault is given), but the first fault is the one reported.
  template <class End>
  bool close(bool ok, End&& end_fn);
  template <class OnSeq>
  bool read_array(OnSeq&& on_seq);
  template <class OnMap>
  bool read_object(OnMap&& on_map);

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::string fault_description_;
  std::optional<std::size_t> fault_index_;  // none: a record fault not yet positioned
};

template <class End>
bool JsonReader::close(bool ok, End&& end_fn) {
  if (ok) return end_fn();
  auto description = std::move(fault_description_);
  const auto index = fault_index_;
  end_fn();
  fault_description_ = std::move(description);
  fault_index_ = index;
  return false;
}

template <class OnSeq>
bool JsonReader::read_array(OnSeq&& on_seq) {
  if (!enter()) return false;
  eat();
  JsonSeq seq(*this);
  const bool ok = on_seq(seq);
  leave();
  return close(ok, [this] { return end_seq(); });
}

template <class OnMap>
bool JsonReader::read_object(OnMap&& on_map) {
  if (!enter()) return false;
  eat();
  JsonMap map(*this);
  const bool ok = on_map(map);
  leave();
  return close(ok, [this] { return end_map(); });
}

template <class OnSeq>
bool JsonReader::read_seq(std::string_view expected, OnSeq&& on_seq) {
  const auto peek = skip_whitespace();
  if (!peek) return peek_error("EOF while parsing a value");
  const bool ok = *peek == '[' ? read_array(on_seq) : invalid_type(expected);
  if (!ok) fix_position();
  return ok;
}

template <class OnMap, class OnSeq>
bool JsonReader::read_struct(std::string_view expected, OnMap&& on_map, OnSeq&& on_seq) {
  const auto peek = skip_whitespace();
  if (!peek) return peek_error("EOF while parsing a value");
  bool ok;
  if (*peek == '[') {
    ok = read_array(on_seq);
  } else if (*peek == '{') {
    ok = read_object(on_map);
  } else {
    ok = invalid_type(expected);
  }
  if (!ok) fix_position();
  return ok;
}

}  // namespace vekora
