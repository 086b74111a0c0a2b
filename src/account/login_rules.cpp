/*
 * Builds and reads the pieces of a browser sign-in with PKCE: percent and form encoding, base64url
 * for random values and the SHA-256 challenge, the authorization address, the request line and
 * query of the loopback callback, and the success page with the hotkey filled in. make_pkce_values
 * feeds authorization_url, whose redirect comes from redirect_uri. request_target and query_param
 * then read the browser's returning request, and success_response builds the reply written back to
 * it. No function keeps state between calls; only the random draws differ from one call to the
 * next.
 */
#include "account/login_rules.hpp"

#include <array>

#include <sodium.h>

#include "core/unicode.hpp"
#include "platform/desktop/accelerator.hpp"

namespace vekora::account {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Writes one byte as "%" and two upper-case hex digits, high nibble first: a space (0x20) becomes
// "%20" and byte 0xEA becomes "%EA".
void append_escape(std::string& out, unsigned char c) {
  out += '%';
  out += HEX[c >> 4];
  out += HEX[c & 0x0F];
}

// 32 random bytes give 43 base64url characters (256 bits at 6 per character, rounded up, no
// padding). The raw bytes are wiped once encoded, so only the text remains.
std::string random_base64url() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  auto text = base64url_no_padding({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts just past the inserted text, so a replacement that itself contains from
  // is not replaced again, and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Escapes only the four characters that could break the markup or a quoted attribute; everything
// else, non-ASCII bytes included, passes through unchanged.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The key that is grabbed, as the settings page names it.
std::string key_label(std::string_view piece) {
  // A name the platform knows is used as it is; any other piece is upper-cased and escaped,
  // because it is written straight into the HTML page.
  if (auto label = platform::key_label(piece)) return std::string(*label);
  return html_escape(unicode::to_upper(piece));
}

}  // namespace

// Keeps only the RFC 3986 unreserved characters, so the result can sit in any query value; for
// example "a b/c" gives "a%20b%2Fc".
std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

// Unlike percent_encode, this keeps "*", writes a space as "+" and escapes "~": {{"a b", "x~"}}
// gives "a+b=x%7E". Pairs keep their given order, and an empty list gives "".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  const auto encode = [](std::string& out, std::string_view text) {
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
        out += ch;
      } else if (c == ' ') {
        out += '+';
      } else {
        append_escape(out, c);
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

std::string base64url_no_padding(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length libsodium reports includes room for a terminating NUL, which is cut off after
  // encoding.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

// The PKCE S256 method hashes the verifier's bytes exactly as given, and the 32-byte digest
// becomes 43 base64url characters.
std::string s256_challenge(std::string_view code_verifier) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(code_verifier.data()),
                     code_verifier.size());
  return base64url_no_padding({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

PkceValues make_pkce_values() {
  // The state and the verifier come from separate draws; the challenge can only be made once the
  // verifier exists.
  PkceValues values{random_base64url(), random_base64url(), {}};
  values.code_challenge = s256_challenge(values.code_verifier);
  return values;
}

std::string redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

std::string authorization_url(std::string_view authorize_endpoint, std::string_view client_id,
                              std::string_view redirect, const PkceValues& values) {
  std::string url(authorize_endpoint);
  url += "?client_id=" + percent_encode(client_id);
  url += "&redirect_uri=" + percent_encode(redirect);
  url += "&response_type=code";
  // The scope's spaces are escaped, giving "openid%20email%20profile"; the other fixed values need
  // no escaping.
  url += "&scope=" + percent_encode("openid email profile");
  url += "&prompt=select_account";
  // Both are base64url, unreserved characters only.
  url += "&state=" + values.state;
  url += "&code_challenge=" + values.code_challenge;
  url += "&code_challenge_method=S256";
  return url;
}

std::string request_target(std::string_view request) {
  // Counts runs of non-white-space characters and collects only the second run; the first white
  // space after it ends the scan. For example, "GET /callback?code=x HTTP/1.1" gives
  // "/callback?code=x".
  int piece = 0;
  bool in_piece = false;
  std::string target;
  for (std::size_t at = 0; at < request.size();) {
    const auto d = unicode::decode_utf8(request, at);
    at += d.length;
    if (unicode::is_white_space(d.code_point)) {
      if (in_piece && piece == 2) return target;
      in_piece = false;
      continue;
    }
    if (!in_piece) {
      in_piece = true;
      ++piece;
    }
    if (piece == 2) unicode::append_utf8(target, d.valid ? d.code_point : U'\uFFFD');
  }
  // Reached when the input ends inside the second piece or before it begins; with fewer than two
  // pieces, as in a bare "GET", the result is empty.
  return piece >= 2 ? target : std::string();
}

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Names match exactly, case included, and the first matching piece wins. For example,
    // "/callback?state=s&code=a%2Fb" with name "code" gives "a/b".
    if (piece.substr(0, eq) == name) {
      std::string value(piece.substr(eq + 1));
      // Each escape is replaced separately, so other escapes such as "%2B" stay as they are.
      replace_all(value, "%20", " ");
      replace_all(value, "%2F", "/");
      replace_all(value, "%3A", ":");
      return value;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string hotkey_to_kbd_html(std::string_view hotkey) {
  std::string out;
  while (true) {
    // Splits at every "+" and trims each piece. Pieces that are empty after trimming are dropped,
    // so "Ctrl + Space" gives two keys joined by " + ". A hotkey with no pieces left falls back to
    // a fixed label.
    const auto plus = hotkey.find('+');
    const std::string_view piece = unicode::trim(hotkey.substr(0, plus));
    if (!piece.empty()) {
      if (!out.empty()) out += " + ";
      out += "<kbd>" + key_label(piece) + "</kbd>";
    }
    if (plus == std::string_view::npos) break;
    hotkey.remove_prefix(plus + 1);
  }
  return out.empty() ? "<kbd>단축키</kbd>" : out;
}

const std::string_view LOGIN_SUCCESS_PAGE = R"html(<!doctype html>
<html lang="ko">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>베코라 — 로그인 완료</title>
<style>
:root{color-scheme:light}
*{box-sizing:border-box}
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;padding:24px;background:#F6F3EC;color:#17150F;font-family:-apple-system,BlinkMacSystemFont,"Apple SD Gothic Neo","Segoe UI",Roboto,sans-serif}
.card{width:100%;max-width:520px;background:#FFFDF8;border:1px solid #E3DDD0;border-radius:20px;padding:32px 28px;box-shadow:0 12px 32px rgba(23,21,15,.06)}
.badge{display:inline-block;background:#E3F1E7;color:#276B43;font-size:13px;font-weight:700;border-radius:999px;padding:6px 12px}
h1{margin:14px 0 6px;font-size:23px;letter-spacing:-0.03em}
.lede{margin:0;color:#4A453D;font-size:15.5px;line-height:1.7}
ol{margin:22px 0 0;padding:0;list-style:none;counter-reset:step}
li{counter-increment:step;position:relative;margin-top:14px;padding-left:38px;color:#4A453D;font-size:15.5px;line-height:1.7}
li b{color:#17150F}
li::before{content:counter(step);position:absolute;left:0;top:2px;width:24px;height:24px;display:flex;align-items:center;justify-content:center;border-radius:8px;background:#EFEAE0;color:#17150F;font-size:13px;font-weight:700}
kbd{display:inline-block;padding:2px 8px;border:1px solid #C9BFA9;border-bottom-width:3px;border-radius:7px;background:linear-gradient(#FBF9F4,#F1ECE1);font-size:13.5px;font-weight:700;font-family:inherit}
.note{margin:22px 0 0;padding-top:16px;border-top:1px solid #E3DDD0;color:#6B655C;font-size:14px;line-height:1.65}
</style>
</head>
<body>
<main class="card">
<span class="badge">✓ 로그인 완료</span>
<h1>이제 말로 쓰면 돼요</h1>
<p class="lede">이 브라우저 창은 <b>닫아도 괜찮아요.</b> 베코라는 메뉴 막대에서 실행 중이에요.</p>
<ol>
<li>{HOTKEY} 를 눌러 받아쓰기를 시작해요. <b>다시 누르면 종료</b>돼요.</li>
<li>마이크 권한을 물으면 <b>허용</b>을 눌러요 — 처음 한 번만 필요해요.</li>
<li>말이 끝나면 커서가 있던 자리에 그대로 타이핑돼요.</li>
</ol>
<p class="note">단축키는 베코라 설정의 <b>단축키</b> 탭에서 바꿀 수 있어요. 문제가 있으면 메뉴 막대의 베코라 아이콘을 눌러 설정을 열어 주세요.</p>
</main>
</body>
</html>
)html";

std::string success_response(std::string_view hotkey) {
  std::string page(LOGIN_SUCCESS_PAGE);
  replace_all(page, "{HOTKEY}", hotkey_to_kbd_html(hotkey));
  // The answer has no Content-Length; "Connection: close" lets the browser take the body as ending
  // when the connection closes.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n" + page;
}

}  // namespace vekora::account
