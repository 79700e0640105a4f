// What the program is expected to write, spelled out independently of its
// own text constants: the dialogue's pieces and the failure report.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/fake_console.h"
#include "tests/support/run_program.h"

namespace testing_support {

/// The dialogue as a person reads it, in UTF-8: what a console shows once it
/// has turned the program's bytes into the terminal's characters. Every other
/// spelling below is made from these.
namespace utf8 {

inline constexpr std::string_view kCountPrompt = "Введите общее количество предметов: ";
inline constexpr std::string_view kCapacityPrompt = "Введите максимальный вес рюкзака: ";
inline constexpr std::string_view kItemPrompt = ":> ";
inline constexpr std::string_view kResultStart = "Максимальная стоимость равна ";

inline std::string Announcement(std::string_view count) {
  return "Введите стоимость и вес " + std::string(count) + " предметов: \r\n";
}

inline std::string Result(std::string_view total) {
  return std::string(kResultStart) + std::string(total) + "\r\n";
}

}  // namespace utf8

/// The same texts as the Windows-1251 bytes the program writes.
inline const std::string kCountPrompt = Cp1251(utf8::kCountPrompt);
inline const std::string kCapacityPrompt = Cp1251(utf8::kCapacityPrompt);
inline const std::string kItemPrompt = Cp1251(utf8::kItemPrompt);
/// The result line up to the total.
inline const std::string kResultStart = Cp1251(utf8::kResultStart);

inline std::string Announcement(const std::string& count) { return Cp1251(utf8::Announcement(count)); }

inline std::string Result(const std::string& total) { return Cp1251(utf8::Result(total)); }

inline std::string Items(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kItemPrompt;
  return s;
}

/// The whole dialogue of a completed run with `n` items.
inline std::string Dialogue(int n, const std::string& total) {
  return kCountPrompt + Announcement(std::to_string(n)) + Items(n) + kCapacityPrompt + Result(total);
}

/// The failure report as the tests see it: address masked, module named
/// (by default the module of the program under test, see run_program.h).
inline std::string Report(const std::string& cls, const std::string& message,
                          const std::string& module = ExpectedModule()) {
  return "Exception " + cls + " in module " + module + " at ########.\r\n" + message + ".\r\n\r\n";
}

}  // namespace testing_support
