// Raising a fault: the address it carries, which the report turns into the
// offset it prints (the end-to-end runs mask that offset).
#include "console/fault_names.h"
#include "faults/fault.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using faults::Fault;
using faults::FaultClass;

// A fault raised at one call site, caught again.
__attribute__((noinline)) Fault RaiseHere(FaultClass cls, int io_code) {
  try {
    faults::RaiseFault(cls, io_code);
  } catch (const Fault& f) {
    return f;
  }
  return {};
}

__attribute__((noinline)) std::array<const void*, 2> RaiseAtTwoSites() {
  std::array<const void*, 2> where{};
  try {
    faults::RaiseFault(FaultClass::kOverflow);
  } catch (const Fault& f) {
    where[0] = f.where;
  }
  try {
    faults::RaiseFault(FaultClass::kOverflow);
  } catch (const Fault& f) {
    where[1] = f.where;
  }
  return where;
}

// The class and code travel as given; the address is the return address of
// the raising call: inside the function that raised, the same for one call
// site and another for the next.
TEST(RaiseFault, CarriesTheClassTheCodeAndTheCallSite) {
  const Fault first = RaiseHere(FaultClass::kInOutError, 32);
  EXPECT_EQ(first.cls, FaultClass::kInOutError);
  EXPECT_EQ(first.io_code, 32);
  EXPECT_EQ(RaiseHere(FaultClass::kRangeError, 0).where, first.where);
  const auto entry = reinterpret_cast<std::uintptr_t>(&RaiseHere);
  const auto at = reinterpret_cast<std::uintptr_t>(first.where);
  EXPECT_GT(at, entry);
  EXPECT_LT(at, entry + 4096);
  const auto [one, two] = RaiseAtTwoSites();
  EXPECT_NE(one, two);
  EXPECT_NE(one, nullptr);
  EXPECT_NE(two, nullptr);
}

// Only the run of the largest tables brings this fault about end to end, and
// only where the address space can be limited; an I/O error has no fixed
// message of its own (its code's text is the message).
TEST(FaultClass, NameAndMessageTheEndToEndRunsMayNotHold) {
  EXPECT_EQ(console::FaultClassName(FaultClass::kOutOfMemory), "EOutOfMemory");
  EXPECT_EQ(console::FaultClassMessage(FaultClass::kOutOfMemory), "Out of memory");
  EXPECT_EQ(console::FaultClassName(FaultClass::kInOutError), "EInOutError");
  EXPECT_EQ(console::FaultClassMessage(FaultClass::kInOutError), "");
}

}  // namespace
