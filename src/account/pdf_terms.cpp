#include "account/pdf_terms.hpp"

#include <memory>
#include <mutex>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sodium.h>

#include "core/unicode.hpp"

namespace vekora::account {

namespace {

bool in_base64_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Poppler reports a damaged file on stderr unless it is given a function of its own; the
// failure reaches the caller as a value anyway.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

Result<std::string, std::string> decode_base64_strict(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool padding = c == '=' && i + 2 >= text.size();
    if (!in_base64_alphabet(c) && !padding) {
      return fail("invalid character at offset " + std::to_string(i));
    }
  }
  if (text.size() % 4 != 0) return fail(std::string("invalid length"));
  std::string bytes(text.size() / 4 * 3, '\0');
  std::size_t length = 0;
  // Without an end pointer libsodium insists on the whole input being canonical; with one it
  // would stop early at a bad character and still report success.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail(std::string("invalid padding or trailing bits"));
  }
  bytes.resize(length);
  return bytes;
}

Result<std::string, std::string> pdf_text(std::string_view bytes) {
  quiet_poppler();
  if (bytes.empty()) return fail(std::string("empty document"));
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return fail(std::string("not a readable PDF document"));
  // Asking a locked document for its pages crashes poppler.
  if (document->is_locked()) return fail(std::string("the document is protected by a password"));
  std::string text;
  const int pages = document->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) return fail("page " + std::to_string(i + 1) + " can't be read");
    if (i > 0) text += '\n';
    const auto utf8 = page->text().to_utf8();
    text.append(utf8.begin(), utf8.end());
  }
  return text;
}

std::string_view first_scalar_values(std::string_view text, std::size_t max_chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < max_chars && at < text.size(); ++n) at += unicode::decode_utf8(text, at).length;
  return text.substr(0, at);
}

std::vector<std::string> terms_from_answer(const Json& answer) {
  std::vector<std::string> terms;
  if (!answer.is_object()) return terms;
  const auto it = answer.find("terms");
  if (it == answer.end() || !it->is_array()) return terms;
  for (const auto& element : *it) {
    if (element.is_string()) terms.push_back(element.get<std::string>());
  }
  return terms;
}

}  // namespace vekora::account
