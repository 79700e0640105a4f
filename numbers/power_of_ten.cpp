// The power-of-ten step and its three tables of 80-bit powers.
#include "numbers/power_of_ten.h"

#include "arith/float80.h"

namespace numbers {

namespace {

// Each entry is the extended value nearest to its power of ten, as 64-bit
// significand times a power of two (so the literal itself is exact).
constexpr long double kSmall[32] = {
    0x8000000000000000p-63L,  // 10^0
    0xA000000000000000p-60L,  // 10^1
    0xC800000000000000p-57L,  // 10^2
    0xFA00000000000000p-54L,  // 10^3
    0x9C40000000000000p-50L,  // 10^4
    0xC350000000000000p-47L,  // 10^5
    0xF424000000000000p-44L,  // 10^6
    0x9896800000000000p-40L,  // 10^7
    0xBEBC200000000000p-37L,  // 10^8
    0xEE6B280000000000p-34L,  // 10^9
    0x9502F90000000000p-30L,  // 10^10
    0xBA43B74000000000p-27L,  // 10^11
    0xE8D4A51000000000p-24L,  // 10^12
    0x9184E72A00000000p-20L,  // 10^13
    0xB5E620F480000000p-17L,  // 10^14
    0xE35FA931A0000000p-14L,  // 10^15
    0x8E1BC9BF04000000p-10L,  // 10^16
    0xB1A2BC2EC5000000p-7L,  // 10^17
    0xDE0B6B3A76400000p-4L,  // 10^18
    0x8AC7230489E80000p0L,  // 10^19
    0xAD78EBC5AC620000p3L,  // 10^20
    0xD8D726B7177A8000p6L,  // 10^21
    0x878678326EAC9000p10L,  // 10^22
    0xA968163F0A57B400p13L,  // 10^23
    0xD3C21BCECCEDA100p16L,  // 10^24
    0x84595161401484A0p20L,  // 10^25
    0xA56FA5B99019A5C8p23L,  // 10^26
    0xCECB8F27F4200F3Ap26L,  // 10^27
    0x813F3978F8940984p30L,  // 10^28
    0xA18F07D736B90BE5p33L,  // 10^29
    0xC9F2C9CD04674EDFp36L,  // 10^30
    0xFC6F7C4045812296p39L,  // 10^31
};

// kMid[k] = 10^(32 k); entry 0 is never used.
constexpr long double kMid[16] = {
    1.0L,
    0x9DC5ADA82B70B59Ep43L,  // 10^32
    0xC2781F49FFCFA6D5p149L,  // 10^64
    0xEFB3AB16C59B14A3p255L,  // 10^96
    0x93BA47C980E98CE0p362L,  // 10^128
    0xB616A12B7FE617AAp468L,  // 10^160
    0xE070F78D3927556Bp574L,  // 10^192
    0x8A5296FFE33CC930p681L,  // 10^224
    0xAA7EEBFB9DF9DE8Ep787L,  // 10^256
    0xD226FC195C6A2F8Cp893L,  // 10^288
    0x81842F29F2CCE376p1000L,  // 10^320
    0x9FA42700DB900AD2p1106L,  // 10^352
    0xC4C5E310AEF8AA17p1212L,  // 10^384
    0xF28A9C07E9B09C59p1318L,  // 10^416
    0x957A4AE1EBF7F3D4p1425L,  // 10^448
    0xB83ED8DC0795A262p1531L,  // 10^480
};

// kLarge[k] = 10^(512 k); entry 0 is never used.
constexpr long double kLarge[10] = {
    1.0L,
    0xE319A0AEA60E91C7p1637L,  // 10^512
    0xC976758681750C17p3338L,  // 10^1024
    0xB2B8353B3993A7E4p5039L,  // 10^1536
    0x9E8B3B5DC53D5DE5p6740L,  // 10^2048
    0x8CA554C020A1F0A6p8441L,  // 10^2560
    0xF9895D25D88B5A8Bp10141L,  // 10^3072
    0xDD5DC8A2BF27F3F8p11842L,  // 10^3584
    0xC46052028A20979Bp13543L,  // 10^4096
    0xAE3511626ED559F0p15244L,  // 10^4608
};

}  // namespace

// Splits |n| into three table indexes, so that any power below the limit takes at most three
// rounded operations. Ex: n = 1000 -> 1000 % 32 = 8, 31 % 16 = 15 and 1000 / 512 = 1, which stand
// for 10^8, 10^480 and 10^512.
arith::Checked<long double> TryScaleByPowerOfTen(long double value, std::int32_t n) {
  if (n == 0) return {value, arith::Check::kOk};
  // Both limit checks must come before the lookups: they keep a at 5119 or less, so a / 512 is at
  // most 9, the last entry of kLarge. The infinity given here counts as kOk, unlike one that a
  // product runs into.
  if (n >= kPowerOfTenLimit) return {std::numeric_limits<long double>::infinity(), arith::Check::kOk};
  if (n <= -kPowerOfTenLimit) return {0.0L, arith::Check::kOk};
  // The negation cannot overflow, since the check above has already returned for INT32_MIN.
  const std::int32_t a = n < 0 ? -n : n;
  const long double factors[3] = {kSmall[a % 32], kMid[(a / 32) % 16], kLarge[a / 512]};
  const bool used[3] = {true, (a / 32) % 16 != 0, a / 512 != 0};
  // Smallest factor first: each step rounds, so another order could change the last bit of the
  // result. Ex: (1, 4933) takes 10^5, then 10^320, and overflows only at 10^4608.
  for (int step = 0; step < 3; ++step) {
    if (!used[step]) continue;
    // Divisors are at least 1, so only a product can leave the range.
    if (n < 0) {
      // Dividing keeps small negative powers to one rounding: 10^1 is exact in the table, while
      // 10^-1 has no exact binary form. A quotient too small for the type ends as 0 and still
      // reports kOk, as (1, -5000) does.
      value = value / factors[step];
      continue;
    }
    const arith::Checked<long double> product = arith::TryMultiply(value, factors[step]);
    if (product.check != arith::Check::kOk) return product;
    value = product.value;
  }
  return {value, arith::Check::kOk};
}

// Raises for (1, 4933), yet returns infinity for (1, 5120), because the limit check reports kOk.
long double ScaleByPowerOfTen(long double value, std::int32_t n) {
  return arith::ValueOrRaise(TryScaleByPowerOfTen(value, n));
}

}  // namespace numbers
