// The bit-field views of arith/float80.h at the edges of their formats, and
// the checked operations at the boundaries of their faults.
#include "arith/float80.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "faults/fault.h"
#include "tests/support/bytes.h"

namespace {

using arith::Single;

TEST(Single, FieldsAtTheEdgesOfTheFormat) {
  struct Case {
    const char* name;
    float value;
    bool sign;
    int biased_exponent;
    std::uint32_t fraction;
    bool subnormal_or_zero;
  };
  const Case cases[] = {
      {"zero", 0.0f, false, 0, 0, true},
      {"minus zero", -0.0f, true, 0, 0, true},
      {"least subnormal", std::numeric_limits<float>::denorm_min(), false, 0, 1, true},
      {"largest subnormal, negative", -0x0.fffffep-126f, true, 0, 0x7FFFFF, true},
      {"least normal", std::numeric_limits<float>::min(), false, 1, 0, false},
      {"one", 1.0f, false, Single::kExponentBias, 0, false},
      {"one and a half, negative", -1.5f, true, Single::kExponentBias, 0x400000, false},
      {"largest", std::numeric_limits<float>::max(), false, 254, 0x7FFFFF, false},
      {"minus infinity", -std::numeric_limits<float>::infinity(), true, 255, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Single single(c.value);
    EXPECT_EQ(single.Sign(), c.sign);
    EXPECT_EQ(single.BiasedExponent(), c.biased_exponent);
    EXPECT_EQ(single.Fraction(), c.fraction);
    EXPECT_EQ(single.IsSubnormalOrZero(), c.subnormal_or_zero);
    // The three fields are the whole value.
    EXPECT_EQ((c.sign ? Single::kSignMask : 0) |
                  (static_cast<std::uint32_t>(c.biased_exponent) << Single::kFractionBits) | c.fraction,
              single.Bits());
  }
}

TEST(Single, MasksCoverTheWordOnceEach) {
  EXPECT_EQ(Single::kSignMask | Single::kExponentMask | Single::kFractionMask, 0xFFFFFFFFu);
  EXPECT_EQ(Single::kSignMask & Single::kExponentMask, 0u);
  EXPECT_EQ(Single::kExponentMask & Single::kFractionMask, 0u);
  EXPECT_EQ(Single::kFractionMask + 1, std::uint32_t{1} << Single::kFractionBits);
}

using arith::Check;

constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr long double kMax = std::numeric_limits<long double>::max();

using testing_support::Hex;

std::string Name(Check c) {
  switch (c) {
    case Check::kOk: return "kOk";
    case Check::kZeroDivide: return "kZeroDivide";
    case Check::kInvalidOp: return "kInvalidOp";
    case Check::kOverflow: return "kOverflow";
  }
  return "?";
}

struct CheckCase {
  const char* operation;
  long double a;
  long double b;  // unused by the stores
  Check check;
  long double value;  // when kOk: the result, compared bit for bit
};

// The status form and the raising form of one operation on one case.
struct Operation {
  std::function<arith::Checked<long double>(long double, long double)> checked;
  std::function<long double(long double, long double)> raising;
};

Operation OperationNamed(const std::string& name) {
  if (name == "single") {
    return {[](long double a, long double) {
              const auto r = arith::TryStoreSingle(a);
              return arith::Checked<long double>{r.value, r.check};
            },
            [](long double a, long double) { return static_cast<long double>(arith::StoreSingle(a)); }};
  }
  if (name == "double") {
    return {[](long double a, long double) {
              const auto r = arith::TryStoreDouble(a);
              return arith::Checked<long double>{r.value, r.check};
            },
            [](long double a, long double) { return static_cast<long double>(arith::StoreDouble(a)); }};
  }
  if (name == "+") return {arith::TryAdd, arith::Add};
  if (name == "-") {
    return {[](long double a, long double b) { return arith::TryAdd(a, -b); }, arith::Subtract};
  }
  if (name == "*") return {arith::TryMultiply, arith::Multiply};
  return {arith::TryDivide, arith::Divide};
}

faults::FaultClass FaultOf(Check c) {
  switch (c) {
    case Check::kZeroDivide: return faults::FaultClass::kZeroDivide;
    case Check::kInvalidOp: return faults::FaultClass::kInvalidOp;
    default: return faults::FaultClass::kOverflow;
  }
}

// Each operation just inside and just past each of its faults, in the order
// the unit checks them; the raising form raises exactly the fault the status
// form names, and returns exactly its value otherwise.
TEST(CheckedOperations, AtTheBoundariesOfTheirFaults) {
  const long double below_single_half = 0x1.fffffefffffffffep127L;  // just below FLT_MAX + half an ulp
  const long double single_half = 0x1.ffffffp127L;
  const long double below_double_half = 0x1.fffffffffffff7fep1023L;
  const long double double_half = 0x1.fffffffffffff8p1023L;
  const CheckCase cases[] = {
      {"single", below_single_half, 0, Check::kOk, std::numeric_limits<float>::max()},
      {"single", single_half, 0, Check::kOverflow, 0},
      {"single", -single_half, 0, Check::kOverflow, 0},
      {"single", kInf, 0, Check::kOk, kInf},  // infinities pass
      {"single", 0x1p-150L, 0, Check::kOk, 0},  // below the least subnormal, halfway: to even, zero
      {"double", below_double_half, 0, Check::kOk, std::numeric_limits<double>::max()},
      {"double", double_half, 0, Check::kOverflow, 0},
      {"double", -kInf, 0, Check::kOk, -kInf},
      {"double", kMax, 0, Check::kOverflow, 0},
      {"+", kMax, 0x1p16318L, Check::kOk, kMax},  // a quarter ulp: rounds back to the largest value
      {"+", kMax, 0x1p16319L, Check::kOverflow, 0},  // half an ulp: to even, beyond the range
      {"+", kMax, kMax, Check::kOverflow, 0},
      {"+", kInf, -kInf, Check::kInvalidOp, 0},
      {"+", kInf, kInf, Check::kOk, kInf},
      {"+", kInf, kMax, Check::kOk, kInf},  // an infinite operand is no overflow
      {"-", kInf, kInf, Check::kInvalidOp, 0},
      {"-", -kMax, kMax, Check::kOverflow, 0},
      {"*", kMax, 1, Check::kOk, kMax},
      {"*", kMax, 2, Check::kOverflow, 0},
      {"*", 0, kInf, Check::kInvalidOp, 0},
      {"*", -kInf, 0, Check::kInvalidOp, 0},
      {"*", kInf, -2, Check::kOk, -kInf},
      {"/", 1, 0, Check::kZeroDivide, 0},
      {"/", -kMax, 0, Check::kZeroDivide, 0},
      {"/", 0, 0, Check::kInvalidOp, 0},  // 0/0 is invalid before it is a zero divide
      {"/", kInf, 0, Check::kOk, kInf},    // infinity over zero is infinity
      {"/", kInf, -kInf, Check::kInvalidOp, 0},
      {"/", kInf, 2, Check::kOk, kInf},
      {"/", 1, kInf, Check::kOk, 0},
      {"/", kMax, 0.5L, Check::kOverflow, 0},
      {"/", kMax, 1, Check::kOk, kMax},
      {"/", 0x1p-16445L, 2, Check::kOk, 0},  // underflow is no fault
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + Hex(c.a) + " " + Hex(c.b));
    const Operation op = OperationNamed(c.operation);
    const arith::Checked<long double> r = op.checked(c.a, c.b);
    EXPECT_EQ(Name(r.check), Name(c.check));
    if (c.check == Check::kOk) {
      EXPECT_EQ(std::memcmp(&r.value, &c.value, 10), 0) << Hex(r.value) << " expected " << Hex(c.value);
      const long double raised = op.raising(c.a, c.b);
      EXPECT_EQ(std::memcmp(&raised, &c.value, 10), 0) << Hex(raised);
      continue;
    }
    try {
      op.raising(c.a, c.b);
      ADD_FAILURE() << "no fault";
    } catch (const faults::Fault& f) {
      EXPECT_EQ(f.cls, FaultOf(c.check));
    }
  }
}

}  // namespace
