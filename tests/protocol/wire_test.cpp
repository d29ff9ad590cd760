// Wire format: client datagrams against layouts built by hand, the rules for
// reading server datagrams as a table, and every record's fields at their
// offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "protocol/wire.h"
#include "tests/protocol/hand_layout.h"

namespace zv::protocol {
namespace {

using test::HandDecipher;
using test::HandEncipher;
using test::KeyBytes;
using test::PutLe32;
using test::PutLe64;
using test::PutText;

using Bytes = std::vector<std::uint8_t>;

// Builds the 32-byte key field that every hand-built cipher call in this file uses.
// MakeCredentialField yields fields of the same width, so hand and production keys line up byte
// for byte.
Bytes Field32(std::string_view text) { return KeyBytes(text, 32); }

// ---- Client datagrams --------------------------------------------------------

// The 64 bytes laid out from the documented layout, enciphered by hand.
Bytes HandClientDatagram(std::string_view kindName, bool opensOrCloses, std::string_view login,
                         std::string_view password, std::int32_t sequence) {
  // The client datagram always has 64 bytes: an 8-byte plain header, a 32-byte login block at
  // offset 8, and a 24-byte body at offset 40. The body holds the length, the kind name at 44 and
  // a 4-byte tail at 60.
  Bytes d(64, 0);
  PutText(d.data(), "00100");  // then NUL at 5, 0 at 6
  // ReadClientHeader reports this byte as `version`, which the server-side test below expects to
  // be 7.
  d[7] = 7;
  const Bytes loginField = Field32(login);
  std::copy(loginField.begin(), loginField.end(), d.begin() + 8);
  // Opening and closing kinds declare length 96 even though only 64 bytes travel. Every other kind
  // declares 64, the length ReadClientBody returns for ALIVE_ACK below.
  PutLe32(d.data() + 40, opensOrCloses ? 96u : 64u);
  PutText(d.data() + 44, kindName);
  // Opening and closing kinds carry the first four login bytes in the tail instead of the
  // sequence. Other kinds carry the sequence little-endian, so -7 goes out as its two's-complement
  // pattern.
  if (opensOrCloses) {
    std::copy_n(loginField.begin(), 4, d.begin() + 60);
  } else {
    PutLe32(d.data() + 60, static_cast<std::uint32_t>(sequence));
  }
  // The login block is enciphered under a fixed key built from a constant text, not under the
  // password. Only the 24-byte body depends on the password.
  HandEncipher(KeyBytes("kq4Tmaw"), d.data() + 8, 32);
  HandEncipher(Field32(password), d.data() + 40, 24);
  return d;
}

// One client kind: its wire name, and whether it uses the declared-96, login-head layout.
struct ClientKindCase {
  PacketKind kind;
  const char* name;
  bool opensOrCloses;
};
const ClientKindCase kClientKinds[] = {
    {PacketKind::ConnSyn, "CONN_SYN", true},
    {PacketKind::ConnAck, "CONN_ACK", false},
    {PacketKind::AliveAck, "ALIVE_ACK", false},
    {PacketKind::DisconnSyn, "DISCONN_SYN", true},
    {PacketKind::DisconnAck, "DISCONN_ACK", false},
};

// One login/password/sequence combination; `what` names it in the failure trace.
struct CredentialCase {
  const char* what;
  std::string login;
  std::string password;
  std::int32_t sequence;
};

// Every credential case is crossed with every client kind, giving 6 × 5 = 30 whole-datagram
// comparisons. The cases cover truncation at 32 bytes, a password that exactly fills the field,
// extreme sequences and non-ASCII bytes passed through unchanged.
TEST(ClientDatagram, MatchesHandLayoutForEveryKind) {
  const CredentialCase creds[] = {
      {"plain", "subscriber", "secret", 42},
      {"empty password: all-zero key", "user1", "", 1},
      {"password of 31 bytes ends in one NUL", "u", std::string(31, 'p'), 0},
      {"password of 40 bytes keeps its first 32", "u", std::string(32, 'p') + "TAILTAIL", -7},
      {"login of 40 bytes keeps its first 32", std::string(32, 'L') + "ignored!", "pw", 0x7FFFFFFF},
      {"windows-1251 login bytes unconverted", "\xC8\xE2\xE0\xED", "\xEF\xE0\xF0\xEE\xEB\xFC", 5},
  };
  for (const auto& c : creds) {
    for (const auto& k : kClientKinds) {
      // Names the failing credential/kind pair, because a byte mismatch alone does not tell which
      // of the 30 combinations broke.
      SCOPED_TRACE(std::string(c.what) + " / " + k.name);
      const auto built = BuildClientDatagram(k.kind, MakeCredentialField(c.login),
                                             MakeCredentialField(c.password), c.sequence);
      const Bytes expected = HandClientDatagram(k.name, k.opensOrCloses, c.login, c.password, c.sequence);
      EXPECT_EQ(Bytes(built.begin(), built.end()), expected);
    }
  }
}

TEST(ClientDatagram, HeaderIsPlainAndSynCarriesLoginHead) {
  const auto d = BuildClientDatagram(PacketKind::ConnSyn, MakeCredentialField("abcdefgh"),
                                     MakeCredentialField(""), 0);
  const std::array<std::uint8_t, 8> header{'0', '0', '1', '0', '0', 0, 0, 7};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), d.begin()));

  // Body under the all-zero key deciphers to length 96, the name, then the
  // login's first four bytes; the datagram stays 64 bytes.
  Bytes body(d.begin() + 40, d.end());
  HandDecipher(Bytes(32, 0), body.data(), body.size());
  EXPECT_EQ(body[0], 96);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + 4)), "CONN_SYN");
  // Offset 60 in the datagram is offset 20 in the body. The string is built from the range, so it
  // needs no terminating NUL and holds exactly four bytes.
  EXPECT_EQ(std::string(body.begin() + 20, body.end()), "abcd");
}

TEST(ClientDatagram, MakeCredentialFieldBoundsAndNul) {
  // A 40-byte input and its first 32 bytes give the same field, which shows the cut happens at 32.
  EXPECT_EQ(MakeCredentialField(std::string(40, 'x')), MakeCredentialField(std::string(32, 'x')));
  // The explicit length 5 puts a NUL inside the input. The field stops there and zero-fills the
  // rest, so "cd" never reaches it.
  const auto f = MakeCredentialField(std::string_view("ab\0cd", 5));
  EXPECT_EQ(f[0], 'a');
  EXPECT_EQ(f[1], 'b');
  EXPECT_TRUE(std::all_of(f.begin() + 2, f.end(), [](std::uint8_t b) { return b == 0; }));
}

// Round trip: the server-side readers recover the header, declared length, kind and sequence from
// what BuildClientDatagram produced.
TEST(ClientDatagram, ServerSideReadsWhatTheClientBuilt) {
  const auto d = BuildClientDatagram(PacketKind::AliveAck, MakeCredentialField("login32"),
                                     MakeCredentialField("pw"), 42);
  const auto h = ReadClientHeader(d);
  EXPECT_TRUE(h.wellFormed);
  EXPECT_EQ(h.version, 7);
  EXPECT_EQ(h.login, MakeCredentialField("login32"));
  const auto b = ReadClientBody(d, MakeCredentialField("pw"));
  EXPECT_EQ(b.length, 64);
  ASSERT_TRUE(b.kind.has_value());
  EXPECT_EQ(*b.kind, PacketKind::AliveAck);
  EXPECT_EQ(b.sequence, 42);
  // The same bytes read under a different password give no kind, because the body deciphers to a
  // name that matches nothing.
  EXPECT_FALSE(ReadClientBody(d, MakeCredentialField("other")).kind.has_value());

  auto bad = d;
  // This changes the plain "00100" prefix to "00200", which is enough to make the header
  // ill-formed.
  bad[2] = '2';
  EXPECT_FALSE(ReadClientHeader(bad).wellFormed);
  // Both readers reject a datagram one byte short of 64.
  EXPECT_FALSE(ReadClientHeader(std::span(d.data(), 63)).wellFormed);
  EXPECT_FALSE(ReadClientBody(std::span(d.data(), 63), MakeCredentialField("pw")).kind.has_value());
}

// ---- Server datagrams --------------------------------------------------------

const char kPassword[] = "pa55word";

// A server record laid out by hand: rounded length at 0, kind name at 4.
Bytes HandRecord(std::string_view kindName, std::size_t size) {
  // The declared length is the size rounded up to a multiple of 8, stored little-endian at bytes
  // 0..3. For example 20→24, 268→272, and 192 stays 192.
  const std::size_t len = (size + 7) / 8 * 8;
  Bytes r(len, 0);
  for (std::size_t i = 0; i < 4; ++i) r.at(i) = static_cast<std::uint8_t>((len >> (8 * i)) & 0xFF);
  for (std::size_t i = 0; i < kindName.size(); ++i) r.at(4 + i) = static_cast<std::uint8_t>(kindName[i]);
  return r;
}
// Enciphers the entire record, length word included, under the password field.
Bytes Sealed(Bytes r, std::string_view password = kPassword) {
  HandEncipher(Field32(password), r.data(), r.size());
  return r;
}
// What the client's 512-byte buffer holds after deciphering `datagram`.
ServerBuffer HandDeciphered(const Bytes& datagram, std::string_view password = kPassword) {
  ServerBuffer b{};
  std::copy(datagram.begin(), datagram.end(), b.begin());
  HandDecipher(Field32(password), b.data(), b.size());
  return b;
}
// The expected buffer for datagrams the reader leaves unenciphered: the bytes copied as they are,
// with zeros after them.
ServerBuffer Plain(const Bytes& datagram) {
  ServerBuffer b{};
  std::copy(datagram.begin(), datagram.end(), b.begin());
  return b;
}

enum class Expect { Nothing, WrongPassword, Record };

// `kind` is checked only for Record outcomes. `buffer` is nullopt where the buffer contents are
// not part of the rule being tested.
struct ReadCase {
  const char* name;
  Bytes datagram;
  Expect outcome;
  PacketKind kind;                      // for Record
  std::optional<ServerBuffer> buffer;   // expected buffer, when it is part of the rule
};

std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases;
  const auto add = [&](const char* name, Bytes d, Expect o, PacketKind k, std::optional<ServerBuffer> b) {
    cases.push_back({name, std::move(d), o, k, b});
  };

  Bytes plainErr = HandRecord("ERR", 256);
  PutText(plainErr.data() + 20, "plain text");
  // A plain ERR is recognised before any deciphering, so its buffer is the datagram itself.
  add("plain ERR is read unenciphered", plainErr, Expect::Record, PacketKind::Err, Plain(plainErr));

  Bytes errx = HandRecord("ERRX", 256);
  // ERRX gets no plain-text treatment. Deciphering scrambles its name into no kind, yet the whole
  // buffer is still deciphered.
  add("ERRX is deciphered like any other", errx, Expect::WrongPassword, PacketKind::ConnSyn,
      HandDeciphered(errx));

  Bytes update = HandRecord("UPDATE", 24);
  // A plain UPDATE leaves the buffer undeciphered but still reports the wrong-password outcome.
  add("plain UPDATE is the wrong-password outcome, not deciphered", update, Expect::WrongPassword,
      PacketKind::ConnSyn, Plain(update));

  Bytes updatex = HandRecord("UPDATED", 24);
  add("UPDATED is deciphered", updatex, Expect::WrongPassword, PacketKind::ConnSyn,
      HandDeciphered(updatex));

  Bytes err = HandRecord("ERR", 256);
  PutText(err.data() + 20, "enciphered");
  add("enciphered ERR", Sealed(err), Expect::Record, PacketKind::Err, HandDeciphered(Sealed(err)));

  // These sizes are the unrounded record sizes. INFO_7 and FIN round up in HandRecord to 272 and
  // 24.
  const struct {
    const char* name;
    PacketKind kind;
    std::size_t size;
  } serverKinds[] = {
      {"CONN_SYN_ACK", PacketKind::ConnSynAck, 192}, {"ALIVE_SYN", PacketKind::AliveSyn, 368},
      {"DISCONN_SYN_ACK", PacketKind::DisconnSynAck, 24}, {"FIN", PacketKind::Fin, 20},
      {"INFO", PacketKind::Info, 256}, {"INFO_7", PacketKind::Info7, 268},
  };
  for (const auto& k : serverKinds) {
    const Bytes d = Sealed(HandRecord(k.name, k.size));
    add(k.name, d, Expect::Record, k.kind, HandDeciphered(d));
  }

  // Only the sequence travels; the rest of the record is the decipherment of
  // the zero-filled buffer.
  Bytes shortAlive = Sealed(HandRecord("ALIVE_SYN", 368));
  // 24 bytes keep the 20-byte header and the 4-byte sequence; the statistics block is cut off
  // entirely.
  shortAlive.resize(24);
  add("short ALIVE_SYN: tail deciphered from zeros", shortAlive, Expect::Record,
      PacketKind::AliveSyn, HandDeciphered(shortAlive));

  Bytes full(512, 0);
  {
    const Bytes fin = HandRecord("FIN", 20);
    std::copy(fin.begin(), fin.end(), full.begin());
    // Filler after the FIN record runs up to byte 511. Each byte is its index, wrapping modulo 256
    // through the cast.
    for (std::size_t i = 24; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(i);
    full = Sealed(full);
  }
  add("512 bytes is still read", full, Expect::Record, PacketKind::Fin, HandDeciphered(full));

  Bytes oversize = full;
  oversize.push_back(0);
  // One byte over the 512-byte buffer makes the reader drop the datagram, leaving no buffer to
  // compare.
  add("513 bytes counts as nothing", oversize, Expect::Nothing, PacketKind::ConnSyn, std::nullopt);

  // The client's own kinds arriving from the server are refused as a wrong password, and the
  // buffer is still deciphered.
  for (const char* own : {"CONN_SYN", "CONN_ACK", "ALIVE_ACK", "DISCONN_SYN", "DISCONN_ACK"}) {
    const Bytes d = Sealed(HandRecord(own, 64));
    add(own, d, Expect::WrongPassword, PacketKind::ConnSyn, HandDeciphered(d));
  }

  const Bytes nothing = Sealed(HandRecord("HELLO", 64));
  add("a name matching no entry", nothing, Expect::WrongPassword, PacketKind::ConnSyn, std::nullopt);

  const Bytes otherPassword = Sealed(HandRecord("ALIVE_SYN", 368), "another");
  add("enciphered under another password", otherPassword, Expect::WrongPassword, PacketKind::ConnSyn,
      std::nullopt);

  // "FIN" fills bytes 4..6 and its NUL sits at 7, so the text written at 8 lies beyond the name.
  Bytes finGarbage = HandRecord("FIN", 24);
  PutText(finGarbage.data() + 8, "XYZ");  // after the NUL that ends "FIN"
  add("text compare stops at the NUL", Sealed(finGarbage), Expect::Record, PacketKind::Fin,
      std::nullopt);

  add("FINX is no kind", Sealed(HandRecord("FINX", 24)), Expect::WrongPassword, PacketKind::ConnSyn,
      std::nullopt);

  // A bare 32-byte record whose length word is zero and whose name field (bytes 4..23) is all
  // letters, so no NUL ends the name.
  Bytes longName(32, 0);
  for (std::size_t i = 4; i < 24; ++i) longName[i] = 'A';
  add("twenty letters with no NUL", Sealed(longName), Expect::WrongPassword, PacketKind::ConnSyn,
      std::nullopt);

  add("empty datagram is deciphered zeros", Bytes{}, Expect::WrongPassword, PacketKind::ConnSyn,
      HandDeciphered(Bytes{}));
  return cases;
}

// Each case runs twice, once through a prepared PasswordCipher and once through the raw credential
// field, and both overloads must give the same outcome and buffer.
TEST(ServerDatagram, ReadingRules) {
  for (const auto& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    for (const bool prepared : {false, true}) {
      const auto r = prepared ? ReadServerDatagram(c.datagram, PasswordCipher(MakeCredentialField(kPassword)))
                              : ReadServerDatagram(c.datagram, MakeCredentialField(kPassword));
      switch (c.outcome) {
        case Expect::Nothing:
          EXPECT_EQ(r.outcome, ServerReading::Outcome::Nothing);
          break;
        case Expect::WrongPassword:
          EXPECT_EQ(r.outcome, ServerReading::Outcome::WrongPassword);
          break;
        case Expect::Record:
          EXPECT_EQ(r.outcome, ServerReading::Outcome::Record);
          EXPECT_EQ(r.kind, c.kind);
          break;
      }
      if (c.buffer) {
        EXPECT_EQ(r.buffer, *c.buffer);
      }
    }
  }
}

TEST(ServerDatagram, ShortDatagramTailIsDecipheredZeros) {
  Bytes d = Sealed(HandRecord("ALIVE_SYN", 368));
  d.resize(24);
  const auto r = ReadServerDatagram(d, MakeCredentialField(kPassword));
  ASSERT_EQ(r.outcome, ServerReading::Outcome::Record);
  Bytes zero(8, 0);
  HandDecipher(Field32(kPassword), zero.data(), 8);
  bool anyNonZero = false;
  // Every 8-byte block from offset 24 to 504 equals the same deciphered zero block. That means the
  // decipherment of a block does not depend on its offset.
  for (std::size_t off = 24; off < 512; off += 8) {
    EXPECT_TRUE(std::equal(zero.begin(), zero.end(), r.buffer.begin() + static_cast<long>(off))) << off;
    anyNonZero = anyNonZero || r.buffer[off] != 0;
  }
  // This guards against the deciphered zero block being all zeros itself, which would make the
  // equality check above pass trivially.
  EXPECT_TRUE(anyNonZero);
  const auto stat = ReadAliveSyn(r.buffer).stat;
  EXPECT_NE(stat, StatRecord{});
}

// ---- Records ------------------------------------------------------------------

TEST(Records, ConnSynAckFields) {
  // Layout: sequence at 20, alive timeout at 24, handshake timeout at 28, then ten 16-byte name
  // fields from 32 to 192.
  Bytes rec = HandRecord("CONN_SYN_ACK", 192);
  PutLe32(rec.data() + 20, 41);
  PutLe32(rec.data() + 24, 30);
  PutLe32(rec.data() + 28, static_cast<std::uint32_t>(-10));
  PutText(rec.data() + 32, "Internet");
  PutText(rec.data() + 48, "\xF5\xC1\xD2\xC1\xCB\xD4\xC5\xD2");
  PutText(rec.data() + 32 + 16 * 9, "0123456789ABCDEF");  // fills its field
  const auto r = ReadServerDatagram(Sealed(rec), MakeCredentialField(kPassword));
  ASSERT_EQ(r.outcome, ServerReading::Outcome::Record);
  ASSERT_EQ(r.kind, PacketKind::ConnSynAck);
  const auto c = ReadConnSynAck(r.buffer);
  EXPECT_EQ(c.sequence, 41);
  EXPECT_EQ(c.aliveTimeout, 30);
  EXPECT_EQ(c.handshakeTimeout, -10);
  EXPECT_EQ(std::string(c.names[0].data()), "Internet");
  EXPECT_EQ(std::string(c.names[1].data()), "\xF5\xC1\xD2\xC1\xCB\xD4\xC5\xD2");
  EXPECT_EQ(c.names[2][0], '\0');
  EXPECT_EQ(std::string(c.names[9].data(), 16), "0123456789ABCDEF");

  ServerBuffer out{};
  // Building from the parsed record must reproduce the sealed bytes exactly, which also pins the
  // empty third name as zeros.
  const auto len = BuildConnSynAck(c, MakeCredentialField(kPassword), out);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(len)), Sealed(rec));
}

// The statistics layout is four arrays of ten int64 values at offsets 0, 80, 160 and 240, the cash
// value at 320, and a 16-byte text at 328, 344 bytes in all. Negative values and values shifted by
// 40 bits catch sign and upper-word mistakes.
Bytes HandStat(std::uint8_t* base) {
  for (int i = 0; i < 10; ++i) {
    PutLe64(base + 0 + 8 * i, static_cast<std::uint64_t>(1000 + i));
    PutLe64(base + 80 + 8 * i, std::uint64_t{0x0123456789ABCDEF} + static_cast<std::uint64_t>(i));
    PutLe64(base + 160 + 8 * i, static_cast<std::uint64_t>(-1 - i));
    PutLe64(base + 240 + 8 * i, static_cast<std::uint64_t>(i) << 40);
  }
  PutLe64(base + 320, static_cast<std::uint64_t>(-12345));
  PutText(base + 328, "C17.50");
  return Bytes(base, base + 344);
}

TEST(Records, AliveSynAndStatRecord) {
  // 368 = 20-byte header + 4-byte sequence + 344-byte statistics, already a multiple of 8.
  Bytes rec = HandRecord("ALIVE_SYN", 368);
  PutLe32(rec.data() + 20, 7);
  const Bytes statBytes = HandStat(rec.data() + 24);
  const auto r = ReadServerDatagram(Sealed(rec), MakeCredentialField(kPassword));
  ASSERT_EQ(r.kind, PacketKind::AliveSyn);
  const auto a = ReadAliveSyn(r.buffer);
  EXPECT_EQ(a.sequence, 7);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(a.stat.monthUp[i], static_cast<std::int64_t>(1000 + i));
    EXPECT_EQ(a.stat.monthDown[i], std::int64_t{0x0123456789ABCDEF} + static_cast<std::int64_t>(i));
    EXPECT_EQ(a.stat.sessionUp[i], -1 - static_cast<std::int64_t>(i));
    EXPECT_EQ(a.stat.sessionDown[i], static_cast<std::int64_t>(i) << 40);
  }
  EXPECT_EQ(a.stat.cash, -12345);
  EXPECT_EQ(std::string(a.stat.freeMb.data()), "C17.50");

  std::array<std::uint8_t, 344> written{};
  WriteStatRecord(a.stat, written);
  EXPECT_EQ(Bytes(written.begin(), written.end()), statBytes);

  ServerBuffer out{};
  const auto len = BuildAliveSyn(a, MakeCredentialField(kPassword), out);
  EXPECT_EQ(len, 368u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 368), Sealed(rec));
}

TEST(Records, DisconnSynAckFinAndErr) {
  Bytes dsa = HandRecord("DISCONN_SYN_ACK", 24);
  PutLe32(dsa.data() + 20, static_cast<std::uint32_t>(-5));
  auto r = ReadServerDatagram(Sealed(dsa), MakeCredentialField(kPassword));
  ASSERT_EQ(r.kind, PacketKind::DisconnSynAck);
  EXPECT_EQ(ReadDisconnSynAck(r.buffer).sequence, -5);
  ServerBuffer out{};
  EXPECT_EQ(BuildDisconnSynAck({-5}, MakeCredentialField(kPassword), out), 24u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 24), Sealed(dsa));
  // FIN is 20 bytes of header and is padded to 24.
  EXPECT_EQ(BuildFin(MakeCredentialField(kPassword), out), 24u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 24), Sealed(HandRecord("FIN", 20)));

  // An ERR text that fills its field: the record keeps its first 235 bytes.
  Bytes err = HandRecord("ERR", 256);
  // The text fills offsets 20..255 with no NUL. The comparison runs over e.text's own length,
  // starting at offset 20.
  for (std::size_t i = 20; i < 256; ++i) err[i] = static_cast<std::uint8_t>('a' + i % 26);
  r = ReadServerDatagram(Sealed(err), MakeCredentialField(kPassword));
  ASSERT_EQ(r.kind, PacketKind::Err);
  const auto e = ReadErr(r.buffer);
  EXPECT_TRUE(std::equal(e.text.begin(), e.text.end(), err.begin() + 20));

  Bytes shortErr = HandRecord("ERR", 256);
  PutText(shortErr.data() + 20, "\xEF\xCB");
  // BuildErr seals the record, while BuildPlainErr produces the same layout unenciphered, matching
  // the plain-ERR reading rule.
  EXPECT_EQ(BuildErr("\xEF\xCB", MakeCredentialField(kPassword), out), 256u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 256), Sealed(shortErr));
  EXPECT_EQ(BuildPlainErr("\xEF\xCB", out), 256u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 256), shortErr);
  // A text longer than the field is cut so that the record ends in a NUL.
  BuildPlainErr(std::string(300, 'x'), out);
  // 300 characters are cut so that byte 254 is the last text byte and byte 255 is the terminating
  // NUL.
  EXPECT_EQ(out[254], 'x');
  EXPECT_EQ(out[255], 0);
  // BuildPlainUpdate produces the unenciphered UPDATE that the reading rules refuse as a wrong
  // password.
  EXPECT_EQ(BuildPlainUpdate(out), 24u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 24), HandRecord("UPDATE", 24));
}

TEST(Records, InfoAndInfo7) {
  // INFO layout: a signed kind byte at 20 and text from 21 to 255.
  Bytes info = HandRecord("INFO", 256);
  info[20] = 0xFD;  // kind -3
  for (std::size_t i = 21; i < 256; ++i) info[i] = 'm';
  auto r = ReadServerDatagram(Sealed(info), MakeCredentialField(kPassword));
  ASSERT_EQ(r.kind, PacketKind::Info);
  const auto in = ReadInfo(r.buffer);
  EXPECT_EQ(in.kind, -3);
  EXPECT_TRUE(std::all_of(in.text.begin(), in.text.end(), [](char c) { return c == 'm'; }));
  ServerBuffer out{};
  EXPECT_EQ(BuildInfo(in, MakeCredentialField(kPassword), out), 256u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 256), Sealed(info));

  // INFO_7 layout: kind at 20, an unread byte at 21, send time at 24 as a 32-bit value, a signed
  // delay byte at 28, and text from 29.
  Bytes info7 = HandRecord("INFO_7", 268);
  info7[20] = 2;
  info7[21] = 0xAA;  // not read
  PutLe32(info7.data() + 24, 1700000000u);
  info7[28] = 0xFF;  // delay -1
  PutText(info7.data() + 29, "hello");
  r = ReadServerDatagram(Sealed(info7), MakeCredentialField(kPassword));
  ASSERT_EQ(r.kind, PacketKind::Info7);
  const auto i7 = ReadInfo7(r.buffer);
  EXPECT_EQ(i7.kind, 2);
  EXPECT_EQ(i7.sendTime, 1700000000);
  EXPECT_EQ(i7.delay, -1);
  EXPECT_EQ(std::string(i7.text.data()), "hello");
  // The builder writes zero into the unread byte, so the expected record is cleared there before
  // comparing 272 bytes.
  info7[21] = 0;
  EXPECT_EQ(BuildInfo7(i7, MakeCredentialField(kPassword), out), 272u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 272), Sealed(info7));
}

TEST(Records, WrongPasswordText) {
  const auto e = WrongPasswordRecord();
  EXPECT_EQ(std::string(e.text.data()),
            "\xEE\xC5\xD7\xC5\xD2\xCE\xD9\xCA \xCC\xCF\xC7\xC9\xCE \xC9\xCC\xC9 \xD0\xC1\xD2\xCF\xCC\xD8");
  EXPECT_EQ(std::string(kWrongPasswordText),
            "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xEB\xEE\xE3\xE8\xED \xE8\xEB\xE8 \xEF\xE0\xF0\xEE\xEB\xFC");
}

TEST(Records, KindNamesAndLookup) {
  const char* names[] = {"CONN_SYN", "CONN_SYN_ACK", "CONN_ACK", "ALIVE_SYN", "ALIVE_ACK", "DISCONN_SYN",
                         "DISCONN_SYN_ACK", "DISCONN_ACK", "FIN", "ERR", "INFO", "INFO_7"};
  // The names are listed in enum order, so index k is also the kind value. Each name is looked up
  // from a 20-byte NUL-padded field, as it sits at offset 4 of a record.
  for (int k = 0; k < kKindCount; ++k) {
    EXPECT_STREQ(KindName(static_cast<PacketKind>(k)), names[k]);
    std::array<std::uint8_t, 20> field{};
    std::copy_n(names[k], std::strlen(names[k]), field.begin());
    EXPECT_EQ(LookupKind(field), static_cast<PacketKind>(k));
  }
  // Values outside 0..11 have no name.
  EXPECT_EQ(KindName(static_cast<PacketKind>(12)), nullptr);
  EXPECT_EQ(KindName(static_cast<PacketKind>(-1)), nullptr);
  EXPECT_EQ(std::strlen(names[6]), 15u);  // the longest name leaves a NUL in its field
}

}  // namespace
}  // namespace zv::protocol
