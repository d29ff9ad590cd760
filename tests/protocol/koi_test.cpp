// KOI8-U <-> Windows-1251: exactly the 74 Cyrillic letters convert, checked
// byte by byte against the C library's iconv tables; the copy rules of n/NUL.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <iconv.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "protocol/koi.h"

namespace zv::protocol {
namespace {

// Converts one byte through iconv; nullopt when iconv has no mapping.
std::optional<std::uint32_t> IconvOne(const char* from, const char* to, std::uint8_t byte,
                                      std::size_t outWidth) {
#ifdef _WIN32
  (void)from, (void)to, (void)byte, (void)outWidth;
  return std::nullopt;  // Windows has no iconv: the comparison is the Linux build's
#else
  // iconv_open takes the target charset first, then the source, and signals failure with
  // (iconv_t)-1 rather than null.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  std::size_t il = 1, ol = sizeof out;
  const std::size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // The written byte count must equal outWidth, so a conversion that yields no bytes or more bytes
  // than asked is reported as no mapping, like an iconv error.
  if (rc == static_cast<std::size_t>(-1) || sizeof out - ol != outWidth) return std::nullopt;
  std::uint32_t v = 0;  // UCS-4LE or one byte, whatever this machine's byte order
  // Assembles the value from the last byte down, so UCS-4LE bytes 10 04 00 00 give 0x0410; with
  // outWidth 1 it is just the single byte.
  for (std::size_t i = outWidth; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(out[i]);
  return v;
#endif
}

// U+0400 to U+04FF is the Unicode Cyrillic block, used here as the test of what counts as a
// letter.
bool IsCyrillicLetter(std::uint32_t cp) { return cp >= 0x400 && cp <= 0x4FF; }

TEST(Koi, AllBytesAgainstIconv) {
  // Probes one known letter in each charset; if either probe fails, iconv lacks the tables and the
  // byte-by-byte comparison would be meaningless. On Windows IconvOne always returns nullopt, so
  // the test always skips there.
  if (!IconvOne("KOI8-U", "UCS-4LE", 0xE1, 4) || !IconvOne("CP1251", "UCS-4LE", 0xC0, 4))
    GTEST_SKIP() << "iconv cannot open KOI8-U and CP1251 here (a static build)";
  int koiLetters = 0;
  int winLetters = 0;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<std::uint8_t>(b);

    const auto koiCp = IconvOne("KOI8-U", "UCS-4LE", byte, 4);
    if (koiCp && IsCyrillicLetter(*koiCp)) {
      ++koiLetters;
      const auto win = IconvOne("KOI8-U", "CP1251", byte, 1);
      ASSERT_TRUE(win.has_value());
      EXPECT_EQ(KoiToWinByte(byte), *win);
      // Also checks that the KOI8-U to Windows-1251 mapping is reversible for every letter.
      EXPECT_EQ(WinToKoiByte(KoiToWinByte(byte)), byte);
    } else {
      // Bytes that are not Cyrillic letters in KOI8-U, including ASCII and unmapped bytes, must
      // pass through unchanged.
      EXPECT_EQ(KoiToWinByte(byte), byte);
    }

    const auto winCp = IconvOne("CP1251", "UCS-4LE", byte, 4);
    const auto koi = IconvOne("CP1251", "KOI8-U", byte, 1);
    // A Windows-1251 letter with no KOI8-U counterpart fails this test and so must pass through
    // unchanged.
    if (winCp && IsCyrillicLetter(*winCp) && koi) {
      ++winLetters;
      EXPECT_EQ(WinToKoiByte(byte), *koi);
    } else {
      EXPECT_EQ(WinToKoiByte(byte), byte);
    }
  }
  EXPECT_EQ(koiLetters, 74);
  EXPECT_EQ(winLetters, 74);
}

TEST(Koi, KnownLetters) {
  EXPECT_EQ(KoiToWinByte(0xE1), 0xC0);  // capital A
  EXPECT_EQ(KoiToWinByte(0xA3), 0xB8);  // small io
  EXPECT_EQ(KoiToWinByte(0xBD), 0xA5);  // capital ghe with upturn
  EXPECT_EQ(WinToKoiByte(0xC0), 0xE1);
  for (const char c : std::string_view("AZaz09 .,!")) {
    EXPECT_EQ(KoiToWinByte(static_cast<std::uint8_t>(c)), static_cast<std::uint8_t>(c));
    EXPECT_EQ(WinToKoiByte(static_cast<std::uint8_t>(c)), static_cast<std::uint8_t>(c));
  }
}

struct CopyCase {
  const char* name;
  std::size_t srcLen;  // bytes of src below that are meaningful
  const char* src;
  std::size_t n;
  std::size_t expectCopied;  // bytes written to the destination
};

TEST(Koi, CopyStopsAfterNulOrAtN) {
  // "\xE1\xE2" is KOI8-U "АБ".
  const CopyCase cases[] = {
      {"nul inside n: copied through the NUL", 4, "\xE1\xE2\0Z", 8, 3},
      {"no nul within n: exactly n, no NUL added", 4, "\xE1\xE2XY", 3, 3},
      {"n zero: nothing", 4, "\xE1\xE2XY", 0, 0},
      {"leading nul: one byte", 3, "\0AB", 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<char, 16> src{};
    std::memcpy(src.data(), c.src, c.srcLen);
    // Bytes past srcLen are filled with 'Q' so that reading beyond the intended input cannot
    // accidentally look correct.
    std::fill(src.begin() + static_cast<long>(c.srcLen), src.end(), 'Q');
    std::array<char, 16> dst;
    dst.fill('#');
    KoiToWin(dst.data(), src.data(), c.n);
    // The first expectCopied bytes must be the converted source; every later byte must still be
    // '#', which proves the copy stopped there.
    for (std::size_t i = 0; i < dst.size(); ++i) {
      if (i < c.expectCopied) {
        EXPECT_EQ(static_cast<std::uint8_t>(dst[i]),
                  KoiToWinByte(static_cast<std::uint8_t>(src[i])))
            << i;
      } else {
        EXPECT_EQ(dst[i], '#') << i;
      }
    }
    dst.fill('#');
    WinToKoi(dst.data(), src.data(), c.n);
    // For WinToKoi only the stopping point is checked, not the converted bytes.
    for (std::size_t i = c.expectCopied; i < dst.size(); ++i) EXPECT_EQ(dst[i], '#') << i;
  }
}

TEST(Koi, InPlaceRoundTrip) {
  char text[] = "\xCF\xF0\xE8\xE2\xB3\xF2 ok";  // Windows-1251 "Привіт ok"
  const std::string original = text;
  // sizeof text counts the terminating NUL, so the copy stops right after it; the source and
  // destination are the same buffer.
  WinToKoi(text, text, sizeof text);
  EXPECT_EQ(std::string(text), "\xF0\xD2\xC9\xD7\xA6\xD4 ok");
  KoiToWin(text, text, sizeof text);
  EXPECT_EQ(std::string(text), original);
}

}  // namespace
}  // namespace zv::protocol
