// What the program is expected to write, spelled out independently of its
// own text constants: the dialogue's pieces and the failure report.
#pragma once

#include <string>

#include "tests/support/fake_console.h"
#include "tests/support/run_program.h"

namespace testing_support {

inline const std::string kCountPrompt = Cp1251("Введите общее количество предметов: ");
inline const std::string kCapacityPrompt = Cp1251("Введите максимальный вес рюкзака: ");
inline const std::string kItemPrompt = ":> ";

inline std::string Announcement(const std::string& count) {
  return Cp1251("Введите стоимость и вес ") + count + Cp1251(" предметов: ") + "\r\n";
}

inline std::string Result(const std::string& total) {
  return Cp1251("Максимальная стоимость равна ") + total + "\r\n";
}

inline std::string Items(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kItemPrompt;
  return s;
}

/// The whole dialogue of a completed run with `n` items.
inline std::string Dialogue(int n, const std::string& total) {
  return kCountPrompt + Announcement(std::to_string(n)) + Items(n) + kCapacityPrompt + Result(total);
}

/// The failure report as the tests see it: address masked, module named.
inline std::string Report(const std::string& cls, const std::string& message) {
  return "Exception " + cls + " in module " + ExpectedModule() + " at ########.\r\n" + message +
         ".\r\n\r\n";
}

}  // namespace testing_support
