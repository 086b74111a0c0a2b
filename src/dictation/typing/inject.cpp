/*
 * Implements paced typing. type_text holds TYPING_LOCK for the whole run and creates the keyboard,
 * then uses cut_words to split the text. It types each piece in turn, sleeping between pieces for
 * the pause word_pauses computed from the following piece's length.
 */
#include "dictation/typing/inject.hpp"

#include <cmath>
#include <thread>

#include "core/unicode.hpp"

namespace vekora::dictation {

std::mutex TYPING_LOCK;

namespace {

constexpr std::chrono::nanoseconds PAUSE_PER_CHARACTER = std::chrono::milliseconds(25);
constexpr std::chrono::nanoseconds MAX_TOTAL_PAUSE = std::chrono::milliseconds(600);

// Counts non-white-space scalars with a minimum of one, so a white-space-only piece still earns a
// 25 ms pause.
std::size_t pause_weight(std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < piece.size();) {
    const auto d = unicode::decode_utf8(piece, i);
    i += d.length;
    if (!unicode::is_white_space(d.code_point)) ++count;
  }
  return std::max<std::size_t>(count, 1);
}

}  // namespace

std::vector<std::string_view> cut_words(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool previous_is_space = true;  // the start of the text never opens a second piece
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode_utf8(text, i);
    const bool space = unicode::is_white_space(d.code_point);
    // Example: "a b" splits into "a" and " b"; the space opens the second piece.
    if (space && !previous_is_space) {
      pieces.push_back(text.substr(start, i - start));
      start = i;
    }
    previous_is_space = space;
    i += d.length;
  }
  // An empty text yields no pieces.
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::chrono::nanoseconds> word_pauses(std::span<const std::string_view> pieces) {
  std::vector<std::chrono::nanoseconds> pauses;
  // pauses[k] is the pause before piece k + 1; the first piece has none.
  if (pieces.size() < 2) return pauses;
  std::vector<std::size_t> weights;
  std::size_t sum = 0;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    weights.push_back(pause_weight(pieces[k]));
    sum += weights.back();
  }
  const std::chrono::nanoseconds total = PAUSE_PER_CHARACTER * static_cast<std::int64_t>(sum);
  // Example: weights 10, 20 and 10 total 1000 ms, which is over 600, so the scale is 0.6 and the
  // pauses become 150, 300 and 150 ms.
  const double scale = total <= MAX_TOTAL_PAUSE ? 1.0
                                                : std::chrono::duration<double>(MAX_TOTAL_PAUSE).count() /
                                                      std::chrono::duration<double>(total).count();
  const double per_character = std::chrono::duration<double>(PAUSE_PER_CHARACTER).count();
  for (const std::size_t c : weights) {
    const double seconds = static_cast<double>(c) * scale * per_character;
    // Rounded to the nearest nanosecond.
    pauses.emplace_back(std::llround(seconds * 1e9));
  }
  return pauses;
}

void sleep_thread(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }

Status type_text(std::string_view text, const std::atomic<bool>& finish_now, const TypingPlatform& platform) {
  // An empty text returns before the lock is taken or a keyboard is created.
  if (text.empty()) return {};
  const std::lock_guard lock(TYPING_LOCK);
  auto created = platform.keyboard();
  if (!created) return fail(std::move(created).error());
  // Released before the lock (declared after it).
  const std::unique_ptr<platform::KeyboardInput> keyboard = std::move(*created);
  const auto pieces = cut_words(text);
  const auto pauses = word_pauses(pieces);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (finish_now.load(std::memory_order_relaxed)) {
      // Each piece views into text, so its pointer offset marks where the rest begins; the rest is
      // typed in one call.
      const std::size_t offset = static_cast<std::size_t>(pieces[k].data() - text.data());
      return keyboard->type(text.substr(offset));
    }
    if (auto typed = keyboard->type(pieces[k]); !typed) return typed;
    // No pause follows the last piece.
    if (k + 1 < pieces.size()) platform.sleep(pauses[k]);
  }
  return {};
}

}  // namespace vekora::dictation
