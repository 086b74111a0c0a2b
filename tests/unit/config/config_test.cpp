/*
 * Checks the record's reader and writer. parse_config accepts either an object keyed by field name
 * or an array in field order. It fills absent fields from missing_key_config and skips unknown
 * keys. On failure it gives a description with a line and a byte column, and these tests pin each
 * text exactly. config_to_json writes a two-space-indented object with no final line feed, and
 * reading that text back gives the same record.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "settings/settings.hpp"
#include "unit/config/config_print.hpp"

namespace vekora {
namespace {

// Gives "(parsed)" on success, so a case that wrongly parses shows up as a mismatched text.
std::string parse_error(std::string_view text) {
  auto parsed = parse_config(text);
  return parsed ? "(parsed)" : parsed.error().text();
}

// On failure it records the input and the error and returns Config{}. The test carries on, and the
// later comparisons fail in place of a crash.
Config parse_ok(std::string_view text) {
  auto parsed = parse_config(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().text();
  return parsed ? *parsed : Config{};
}

// missing_key_config equals the defaults except for an empty server address, so a file without
// that key does not get the default address from the reader. The prompt's size is counted in bytes
// of its UTF-8 text.
TEST(ConfigDefaults, FirstRunAndMissingKeyValues) {
  const Config d = default_config();
  EXPECT_EQ(d.server_url, settings::DEFAULT_SERVER_URL);
  EXPECT_EQ(d.hotkey, "CmdOrCtrl+Shift+Space");
  EXPECT_EQ(d.language_hints, (std::vector<std::string>{"ko", "en"}));
  EXPECT_EQ(d.language, "ko");
  EXPECT_EQ(d.purpose, "general");
  EXPECT_TRUE(d.auth_token.empty() && d.terms.empty() && d.context_general.empty());
  EXPECT_FALSE(d.language_hints_strict);
  EXPECT_FALSE(d.llm.has_value());
  EXPECT_TRUE(d.show_indicator);
  EXPECT_EQ(d.indicator_opacity, 30);

  Config missing = d;
  missing.server_url.clear();
  EXPECT_EQ(missing_key_config(), missing);
  EXPECT_EQ(DEFAULT_SYSTEM_PROMPT.size(), 238u);
  EXPECT_TRUE(DEFAULT_SYSTEM_PROMPT.starts_with("너는 음성 받아쓰기"));
  EXPECT_TRUE(DEFAULT_SYSTEM_PROMPT.ends_with("교정된 텍스트만 출력해라."));
}

// An empty object and an empty array read the same, with white space allowed around them or
// inside.
TEST(ConfigReader, EmptyObjectAndEmptyArrayGiveTheMissingKeyValues) {
  for (const char* text : {"{}", "[]", " \t\r\n{ }\n", "[\n]"}) EXPECT_EQ(parse_ok(text), missing_key_config()) << text;
}

// The object lists its keys in reverse order. The array gives the same record by position, in the
// order server_url, auth_token, terms, hotkey, language_hints, language_hints_strict, language,
// purpose, context_general, llm, show_indicator, indicator_opacity. Pairs and polishing may each
// be objects or arrays.
TEST(ConfigReader, ReadsEveryFieldByKeyAndInArrayOrder) {
  Config expected = missing_key_config();
  expected.server_url = "https://s/";
  expected.auth_token = "tok";
  expected.terms = {"용어", "b"};
  expected.hotkey = "Alt+K";
  expected.language_hints = {};
  expected.language_hints_strict = true;
  expected.language = "en";
  expected.purpose = "";
  expected.context_general = {{"k", "v"}, {"k2", "v2"}};
  expected.llm = LlmConfig{true, "p"};
  expected.show_indicator = false;
  expected.indicator_opacity = 255;

  EXPECT_EQ(parse_ok(R"({"indicator_opacity":255,"show_indicator":false,"llm":{"system_prompt":"p","enabled":true},
    "context_general":[{"value":"v","key":"k"},["k2","v2"]],"purpose":"","language":"en",
    "language_hints_strict":true,"language_hints":[],"hotkey":"Alt+K","terms":["용어","b"],
    "auth_token":"tok","server_url":"https://s/"})"),
            expected);
  EXPECT_EQ(parse_ok(R"(["https://s/","tok",["용어","b"],"Alt+K",[],true,"en","",
    [["k","v"],{"key":"k2","value":"v2"}],[true,"p"],false,255])"),
            expected);

  // An array that stops early leaves the later fields at their missing-key values.
  Config partial = missing_key_config();
  partial.server_url = "https://s/";
  partial.auth_token = "tok";
  EXPECT_EQ(parse_ok(R"(["https://s/", "tok"])"), partial);
}

// null means no polishing, while {} and [] give missing_key_llm_config. A missing prompt becomes
// DEFAULT_SYSTEM_PROMPT, and an unknown key such as model is skipped here too.
TEST(ConfigReader, PolishingSettings) {
  EXPECT_FALSE(parse_ok(R"({"llm":null})").llm.has_value());
  EXPECT_EQ(parse_ok(R"({"llm":{}})").llm, missing_key_llm_config());
  EXPECT_EQ(parse_ok(R"({"llm":[]})").llm, missing_key_llm_config());
  EXPECT_EQ(parse_ok(R"({"llm":[true]})").llm, (LlmConfig{true, std::string(DEFAULT_SYSTEM_PROMPT)}));
  EXPECT_EQ(parse_ok(R"({"llm":{"enabled":true,"model":"x"}})").llm,
            (LlmConfig{true, std::string(DEFAULT_SYSTEM_PROMPT)}));
}

TEST(ConfigReader, UnknownKeysAreSkippedWhateverTheyHold) {
  const Config c = parse_ok(
      R"({"Hotkey":"x","extra":{"a":[1,-2.5e-3,{"b":null}],"s":"\uDC00\\"},"big":1e400,"hotkey":"y",)"
      R"("llm":{"x":[[]],"enabled":true},"context_general":[{"key":"k","note":{},"value":"v"}],"hotkey2":true})");
  EXPECT_EQ(c.hotkey, "y");
  ASSERT_TRUE(c.llm);
  EXPECT_TRUE(c.llm->enabled);
  EXPECT_EQ(c.context_general, (std::vector<GeneralItem>{{"k", "v"}}));

  EXPECT_EQ(parse_ok(R"({"HOTKEY":"x","Show_Indicator":false})"), missing_key_config());
  EXPECT_EQ(parse_ok(R"({"hot\u006bey":"x"})").hotkey, "x");  // keys are compared unescaped
}

// Every JSON escape is read, the surrogate pair becomes one four-byte character, and raw UTF-8 is
// kept as it is.
TEST(ConfigReader, StringEscapes) {
  const Config c = parse_ok(R"({"hotkey":"\"\\\/\b\f\n\r\t\u0041\u00e9\uD83D\uDE00한"})");
  EXPECT_EQ(c.hotkey, "\"\\/\b\f\n\r\tAé😀한");
}

TEST(ConfigReader, NestingIsLimitedTo128Levels) {
  // The record's object is the first level.
  const auto nested = [](int levels) {
    return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_EQ(parse_ok(nested(128)), missing_key_config());
  // In nested(129) the 128th [ opens level 129. That bracket is byte 5 + 128 = 133, the column
  // given.
  EXPECT_EQ(parse_error(nested(129)), "recursion limit exceeded at line 1 column 133");
  // Far deeper than any stack could hold if each level were a call.
  EXPECT_EQ(parse_error("{\"x\":" + std::string(1'000'000, '{')), "key must be a string at line 1 column 7");
  // In the brace case the second { is byte 7, where a key was expected, so it fails before depth
  // matters. A million [ stop at byte 133, just like nested(129).
  EXPECT_EQ(parse_error("{\"x\":" + std::string(1'000'000, '[')),
            "recursion limit exceeded at line 1 column 133");
}

// One row of the fault table: the input and the exact text that parse_error must give for it.
struct ErrorCase {
  const char* text;
  const char* error;
};

// Positions: the line, and the bytes before the fault on it (multi-byte characters count
// by their bytes). A type fault is given after the scalar that was read, or at a bracket.
const ErrorCase ERROR_CASES[] = {
    // No value, or none that can start here.
    {"", "EOF while parsing a value at line 1 column 0"},
    {"   ", "EOF while parsing a value at line 1 column 3"},
    {"\n\n", "EOF while parsing a value at line 3 column 0"},
    {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    {R"({"hotkey":@})", "expected value at line 1 column 11"},
    {R"({"hotkey":"한", "x":@})", "expected value at line 1 column 22"},
    {"{\n  \"hotkey\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 13"},

    // The top level.
    {"5", "invalid type: integer `5`, expected struct Config at line 1 column 1"},
    {R"("x")", "invalid type: string \"x\", expected struct Config at line 1 column 3"},
    {"null", "invalid type: null, expected struct Config at line 1 column 4"},
    {"{} {}", "trailing characters at line 1 column 4"},
    {R"({"hotkey":"a"} x)", "trailing characters at line 1 column 16"},
    {R"(["","",[],"",[],false,"","",[],null,true,30,1])", "trailing characters at line 1 column 45"},
    {R"(["","",[],"",[],false,"","",[],null,true,30,])", "trailing comma at line 1 column 45"},

    // Repeated keys, even with equal values; the fault is given right after the key.
    {R"({"hotkey":"a","hotkey":"a"})", "duplicate field `hotkey` at line 1 column 22"},
    {R"({"llm":{"enabled":true,"enabled":false}})", "duplicate field `enabled` at line 1 column 32"},
    {R"({"context_general":[{"key":"a","key":"a","value":"b"}]})", "duplicate field `key` at line 1 column 36"},
    {R"({"hotkey":"a","hot\u006bey":"b"})", "duplicate field `hotkey` at line 1 column 27"},

    // Pairs of the general context; record faults are given after the pair's closing bracket.
    {R"({"context_general":[{"key":"a"}]})", "missing field `value` at line 1 column 31"},
    {R"({"context_general":[{"value":"b"}]})", "missing field `key` at line 1 column 33"},
    {R"({"context_general":[{}]})", "missing field `key` at line 1 column 22"},
    {R"({"context_general":[["a"]]})",
     "invalid length 1, expected struct GeneralItem with 2 elements at line 1 column 25"},
    {R"({"context_general":[[]]})",
     "invalid length 0, expected struct GeneralItem with 2 elements at line 1 column 22"},
    {R"({"context_general":[["a","b","c"]]})", "trailing characters at line 1 column 30"},
    {R"({"context_general":[5]})", "invalid type: integer `5`, expected struct GeneralItem at line 1 column 21"},
    {R"({"llm":[true,"p","x"]})", "trailing characters at line 1 column 18"},
    {R"({"llm":5})", "invalid type: integer `5`, expected struct LlmConfig at line 1 column 8"},
    {R"({"llm":"x"})", "invalid type: string \"x\", expected struct LlmConfig at line 1 column 10"},

    // The opacity.
    {R"({"indicator_opacity":256})", "invalid value: integer `256`, expected u8 at line 1 column 24"},
    {R"({"indicator_opacity":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 23"},
    {R"({"indicator_opacity":30.0})", "invalid type: floating point `30.0`, expected u8 at line 1 column 25"},
    {R"({"indicator_opacity":3e1})", "invalid type: floating point `30.0`, expected u8 at line 1 column 24"},
    {R"({"indicator_opacity":-0})", "invalid type: floating point `-0.0`, expected u8 at line 1 column 23"},
    {R"({"indicator_opacity":0.000001})", "invalid type: floating point `0.000001`, expected u8 at line 1 column 29"},
    {R"({"indicator_opacity":18446744073709551616})",
     "invalid type: floating point `18446744073709552000.0`, expected u8 at line 1 column 41"},
    {R"({"indicator_opacity":"30"})", "invalid type: string \"30\", expected u8 at line 1 column 25"},
    {R"({"indicator_opacity":1e400})", "number out of range at line 1 column 26"},
    {R"({"indicator_opacity":-1e400})", "number out of range at line 1 column 27"},
    {R"({"indicator_opacity":1.7976931348623159e308})", "number out of range at line 1 column 43"},
    // An exponent longer than an int is blamed at its overflowing digit.
    {R"({"indicator_opacity":1e21474836470})", "number out of range at line 1 column 34"},
    {R"({"indicator_opacity":1e-400})", "invalid type: floating point `0.0`, expected u8 at line 1 column 27"},
    {R"({"indicator_opacity":-1e-21474836470})", "invalid type: floating point `-0.0`, expected u8 at line 1 column 36"},
    {R"({"indicator_opacity":0e21474836470})", "invalid type: floating point `0.0`, expected u8 at line 1 column 34"},
    {R"({"indicator_opacity":-0.0})", "invalid type: floating point `-0.0`, expected u8 at line 1 column 25"},
    {R"({"indicator_opacity":18446744073709551615})",
     "invalid value: integer `18446744073709551615`, expected u8 at line 1 column 41"},
    {R"({"indicator_opacity":-9223372036854775808})",
     "invalid value: integer `-9223372036854775808`, expected u8 at line 1 column 41"},
    {R"({"indicator_opacity":-9223372036854775809})",
     "invalid type: floating point `-9223372036854776000.0`, expected u8 at line 1 column 41"},
    {R"({"indicator_opacity":01})", "invalid number at line 1 column 23"},
    {R"({"indicator_opacity":1.})", "invalid number at line 1 column 24"},
    {R"({"indicator_opacity":-x})", "invalid number at line 1 column 23"},

    // Wrong types, and how what was found is named.
    {R"({"terms":null})", "invalid type: null, expected a sequence at line 1 column 13"},
    {R"({"terms":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
    {R"({"terms":[1]})", "invalid type: integer `1`, expected a string at line 1 column 11"},
    {R"({"server_url":[]})", "invalid type: sequence, expected a string at line 1 column 14"},
    {R"({"hotkey":true})", "invalid type: boolean `true`, expected a string at line 1 column 14"},
    {R"({"language":-5})", "invalid type: integer `-5`, expected a string at line 1 column 14"},
    {R"({"purpose":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 14"},
    {R"({"show_indicator":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 23"},
    {R"({"show_indicator":"a\"b\\c\n\u0001é\u3000\u0301"})",
     "invalid type: string \"a\\\"b\\\\c\\n\\u{1}é\\u{3000}\\u{301}\", expected a boolean at line 1 column 49"},

    // JSON syntax.
    {R"({"hotkey" "a"})", "expected `:` at line 1 column 11"},
    {R"({"hotkey":"a" "b"})", "expected `,` or `}` at line 1 column 15"},
    {R"({"hotkey":"a",})", "trailing comma at line 1 column 15"},
    {R"({,})", "key must be a string at line 1 column 2"},
    {R"({"hotkey":"a)", "EOF while parsing a string at line 1 column 12"},
    {R"({"hotkey":"a")", "EOF while parsing an object at line 1 column 13"},
    {R"({"hotkey":)", "EOF while parsing a value at line 1 column 10"},
    {R"({"terms":["a",]})", "trailing comma at line 1 column 15"},
    {R"({"terms":["a" "b"]})", "expected `,` or `]` at line 1 column 15"},
    {R"({"terms":["a")", "EOF while parsing a list at line 1 column 13"},
    {R"({"hotkey":"\q"})", "invalid escape at line 1 column 13"},
    {"{\"hotkey\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
    {"{\"zz\": \"x\ty\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
    {R"({"hotkey":"\uD800x"})", "unexpected end of hex escape at line 1 column 18"},
    {R"({"hotkey":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 23"},
    {R"({"hotkey":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 17"},
    {R"({"hotkey":"\u12G4"})", "invalid escape at line 1 column 17"},
    {R"({"show_indicator":tru})", "expected ident at line 1 column 22"},
    {R"({"show_indicator":nul)", "EOF while parsing a value at line 1 column 21"},
    {R"({"x":[1,]})", "expected value at line 1 column 9"},
    {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
    {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
};

// Rules the table pins down: a leading byte-order mark is refused. Whether a number is a float
// goes by its text, so -0, 3e1 and 1e-400 are floats, and integers beyond the 64-bit ranges become
// floats. Duplicate keys fail even with equal values or an escaped spelling.
TEST(ConfigReader, FaultsAreDescribedWithTheirPosition) {
  for (const auto& c : ERROR_CASES) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// Floats in messages are written in plain decimals with no exponent, using the shortest digits
// that read back to the same double, with ".0" added to whole values. For example, 1e300 prints as
// 1 and 300 zeros.
TEST(ConfigReader, FloatsAreNamedInPlainDecimals) {
  EXPECT_EQ(parse_error(R"({"indicator_opacity":1e300})"),
            "invalid type: floating point `1" + std::string(300, '0') + ".0`, expected u8 at line 1 column 26");
  EXPECT_EQ(parse_error(R"({"indicator_opacity":-1.25e-7})"),
            "invalid type: floating point `-0.000000125`, expected u8 at line 1 column 29");
  // Each decimal reads as its nearest double: seventeen digits read back exactly, longer ones round.
  EXPECT_EQ(parse_error(R"({"purpose":0.30000000000000004})"),
            "invalid type: floating point `0.30000000000000004`, expected a string at line 1 column 30");
  // Eighteen significant digits round to the nearest double, which prints back with sixteen.
  EXPECT_EQ(parse_error(R"({"purpose":5.91417776317066907e7})"),
            "invalid type: floating point `59141777.63170669`, expected a string at line 1 column 32");
  EXPECT_EQ(parse_error(R"({"purpose":9.681241586834497e-305})"),
            "invalid type: floating point `0." + std::string(304, '0') +
                "9681241586834497`, expected a string at line 1 column 33");
  // The long decimal lies just past halfway between 1 and the next double, so it rounds up to
  // 1.0000000000000002.
  EXPECT_EQ(parse_error(R"({"purpose":1.00000000000000011102230246251565404236316680908203126})"),
            "invalid type: floating point `1.0000000000000002`, expected a string at line 1 column 66");
  // The smallest subnormal double prints as a single digit, 5, after 323 zeros.
  EXPECT_EQ(parse_error(R"({"purpose":4.9406564584124654e-324})"),
            "invalid type: floating point `0." + std::string(323, '0') + "5`, expected a string at line 1 column 34");
  // An integer too large for a double is out of range. The column, 11 + 401 = 412, is the number's
  // last digit.
  EXPECT_EQ(parse_error("{\"purpose\":1" + std::string(400, '0') + "}"), "number out of range at line 1 column 412");
}

// The error keeps the description, line and column apart, and text() joins them. Column 10 is the
// byte that ends the scalar 5 on the second line.
TEST(ConfigReader, ErrorKeepsDescriptionAndPositionApart) {
  auto parsed = parse_config("{\n\"terms\": 5}");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().description, "invalid type: integer `5`, expected a sequence");
  EXPECT_EQ(parsed.error().line, 2u);
  EXPECT_EQ(parsed.error().column, 10u);
}

// The record of default_config, line by line.
const char* const DEFAULT_LINES[] = {
    "{",
    nullptr,  // the server address
    "  \"auth_token\": \"\",",
    "  \"terms\": [],",
    "  \"hotkey\": \"CmdOrCtrl+Shift+Space\",",
    "  \"language_hints\": [",
    "    \"ko\",",
    "    \"en\"",
    "  ],",
    "  \"language_hints_strict\": false,",
    "  \"language\": \"ko\",",
    "  \"purpose\": \"general\",",
    "  \"context_general\": [],",
    "  \"llm\": null,",
    "  \"show_indicator\": true,",
    "  \"indicator_opacity\": 30",
    "}",
};

// Each table entry becomes one line, and the null entry becomes the server line built from
// DEFAULT_SERVER_URL. The last line feed is dropped because the writer ends with the closing
// brace.
TEST(ConfigWriter, DefaultRecordIsTheSeventeenLines) {
  std::string expected;
  for (const char* line : DEFAULT_LINES) {
    expected += line ? std::string(line) : "  \"server_url\": \"" + std::string(settings::DEFAULT_SERVER_URL) + "\",";
    expected += '\n';
  }
  expected.pop_back();  // no line feed after the last "}"
  EXPECT_EQ(config_to_json(default_config()), expected);
}

// Pairs are written as objects with key then value, and polishing as an object with enabled then
// system_prompt. Both sit between purpose and show_indicator.
TEST(ConfigWriter, PairsAndPolishingAreNestedObjects) {
  Config c = default_config();
  c.context_general = {{"이름", "홍길동"}};
  c.llm = LlmConfig{true, "다듬어라"};
  const std::string text = config_to_json(c);
  const std::string lines =
      "  \"context_general\": [\n"
      "    {\n"
      "      \"key\": \"이름\",\n"
      "      \"value\": \"홍길동\"\n"
      "    }\n"
      "  ],\n"
      "  \"llm\": {\n"
      "    \"enabled\": true,\n"
      "    \"system_prompt\": \"다듬어라\"\n"
      "  },\n"
      "  \"show_indicator\": true,\n";
  EXPECT_NE(text.find("  \"purpose\": \"general\",\n" + lines), std::string::npos) << text;
}

TEST(ConfigWriter, EscapesOnlyQuotesBackslashesAndControls) {
  Config c = default_config();
  c.hotkey = "한글 \"q\" \\ / \b\f\n\r\t\x01\x1f\x7f é";
  const std::string text = config_to_json(c);
  EXPECT_NE(text.find(R"("hotkey": "한글 \"q\" \\ / \b\f\n\r\t\u0001\u001f)"
                      "\x7f"
                      R"( é",)"),
            std::string::npos)
      << text;
}

// Round trip through awkward values: a token with a line feed and quotes, empty strings, a NUL
// inside a term, an empty hint list, polishing off with an empty prompt, and opacity 0.
TEST(ConfigWriter, ReadingTheTextGivesTheRecordBack) {
  Config c = default_config();
  c.auth_token = "tok\n\"en\"";
  c.terms = {"용어", "", "a\\b", std::string("\0x", 2)};
  c.language_hints = {};
  c.language_hints_strict = true;
  c.context_general = {{"k", "v"}, {"", "\x1f"}};
  c.llm = LlmConfig{false, ""};
  c.show_indicator = false;
  c.indicator_opacity = 0;
  EXPECT_EQ(parse_ok(config_to_json(c)), c);
  EXPECT_EQ(parse_ok(config_to_json(default_config())), default_config());
}

}  // namespace
}  // namespace vekora
