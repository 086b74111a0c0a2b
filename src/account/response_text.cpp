/*
 * Turns an HTTP answer's body into text or JSON. The charset parameter is read from the
 * Content-Type value. A charset other than UTF-8 is converted by an ICU converter to UTF-16 and
 * then re-encoded as UTF-8. When no charset is named, ICU can't open the named one or the
 * conversion fails, the bytes are read as UTF-8 with U+FFFD for each bad sequence.
 */
#include "account/response_text.hpp"

#include <memory>

#include <unicode/ucnv.h>

#include "core/unicode.hpp"

namespace vekora::account {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lossy_utf8(std::string_view bytes) {
  // Valid input is copied as it is; otherwise each invalid sequence the decoder reports becomes
  // one U+FFFD.
  if (unicode::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto d = unicode::decode_utf8(bytes, at);
    unicode::append_utf8(out, d.valid ? d.code_point : U'\uFFFD');
    at += d.length;
  }
  return out;
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::optional<std::string> decode_with_icu(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(charset.c_str(), &status));
  if (U_FAILURE(status) || !converter) return std::nullopt;
  // ICU's default substitute for some single-byte charsets is U+001A; callers expect U+FFFD.
  const UChar replacement = 0xFFFD;
  ucnv_setSubstString(converter.get(), &replacement, 1, &status);
  // If setting the substitute fails, ICU's own substitute stays in place. The status is reset so
  // that failure doesn't spoil the conversion's check.
  status = U_ZERO_ERROR;
  // Holds twice as many UTF-16 units as there are input bytes, plus 16. If ICU reports any error,
  // running out of room included, nothing is returned and the caller falls back to UTF-8.
  std::u16string utf16(bytes.size() * 2 + 16, u'\0');
  const auto length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(utf16.data()),
                                    static_cast<int32_t>(utf16.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  utf16.resize(static_cast<std::size_t>(length));
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high surrogate followed by a low one is joined: 0xD83D then 0xDE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. An unpaired surrogate becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = U'\uFFFD';
    }
    unicode::append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
  // Each pass drops everything up to the next ";" and reads the parameter before the following
  // one, so the media type itself is never read. For example, "text/html; Charset=\"EUC-KR\""
  // gives "EUC-KR": the name is compared case-insensitively and one pair of quotes is stripped.
  for (auto semi = content_type.find(';'); semi != std::string_view::npos; semi = content_type.find(';')) {
    content_type.remove_prefix(semi + 1);
    std::string_view param = unicode::trim(content_type.substr(0, content_type.find(';')));
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(unicode::trim(param.substr(0, eq)));
    for (char& c : name) c = ascii_lower(c);
    if (name != "charset") continue;
    std::string_view value = unicode::trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // An empty value, quoted or not, counts as no charset named.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::string decode_body_text(std::string_view body, std::optional<std::string_view> content_type) {
  std::optional<std::string> charset = content_type ? content_type_charset(*content_type) : std::nullopt;
  if (charset) {
    std::string lower = *charset;
    for (char& c : lower) c = ascii_lower(c);
    // UTF-8 names skip ICU, since lossy_utf8 reads them. The comparison uses a lower-cased copy,
    // but ICU is given the name as sent.
    if (lower != "utf-8" && lower != "utf8") {
      if (auto text = decode_with_icu(body, *charset)) return *text;
    }
  }
  return lossy_utf8(body);
}

Result<Json, std::string> parse_json_body(std::string_view body) {
  auto value = parse_json(body);
  if (!value) return fail("error decoding response body: " + value.error());
  return value;
}

}  // namespace vekora::account
