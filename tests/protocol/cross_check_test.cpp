// Cross-check of the wire format against layouts written out byte by byte in
// this file. The only piece of the code under test used to make expected
// bytes is the textbook-order Blowfish block primitive (checked against the
// published vectors in cipher_test.cpp); offsets, little-endian fields, key
// bytes, half-block byte order and kind names are all spelled out here.
//
// 1. The session engine runs a whole conversation (and the refusals) against
//    hand-made server datagrams; every datagram it sends must equal the
//    hand-made client datagram, and every callback must carry the hand-made
//    field values.
// 2. Every server-side builder produces the hand-made bytes, and the client
//    reader gives back every field it was built with.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "protocol/auth_client.h"
#include "protocol/blowfish.h"
#include "protocol/wire.h"
#include "tests/protocol/fake_net.h"

namespace zv::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Independent byte helpers -------------------------------------------------

void Le32(Bytes& b, std::size_t off, std::uint32_t v) {
  // Least significant byte first: 0x01020304 at offset 0 becomes 04 03 02 01. at() throws if the
  // field would run past the buffer.
  for (std::size_t i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
}
void Le64(Bytes& b, std::size_t off, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) b.at(off + i) = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
}
// Copies the bytes with no terminator, so the bytes after the text keep whatever the buffer
// already held, which is zero in freshly made records.
void Text(Bytes& b, std::size_t off, const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) b.at(off + i) = static_cast<std::uint8_t>(s[i]);
}

// A key as the protocol forms it: the text's first 32 bytes, NUL-padded to 32.
Bytes Key32(const std::string& text) {
  // Text longer than 32 bytes is cut, so a 40-byte password keys with its first 32 bytes only;
  // shorter text is padded with zero bytes.
  Bytes k(32, 0);
  for (std::size_t i = 0; i < text.size() && i < 32; ++i) k[i] = static_cast<std::uint8_t>(text[i]);
  return k;
}

// Wire order: each 4-byte half of a block is a little-endian word. The
// textbook primitive reads them big-endian, so the halves are reversed around
// it here.
void Reverse4(std::uint8_t* p) {
  // Reverses a 4-byte word, turning a little-endian half into the big-endian order the textbook
  // primitive reads.
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
// Enciphers or deciphers `len` bytes in place, each 8-byte block on its own with no chaining. The
// ASSERTs return early from this void function, so a bad key or a length that is not a multiple of
// 8 leaves the bytes untouched.
void WireBlocks(const Bytes& key, std::uint8_t* p, std::size_t len, bool encipher) {
  Blowfish bf;
  ASSERT_TRUE(bf.SetKey(key));
  ASSERT_EQ(len % 8, 0u);
  // For each block, both halves are flipped to textbook order, the block is run through the
  // primitive, and the halves are flipped back.
  for (std::size_t off = 0; off < len; off += 8) {
    Reverse4(p + off);
    Reverse4(p + off + 4);
    std::span<std::uint8_t, 8> block(p + off, 8);
    if (encipher) {
      bf.EncryptBlock(block);
    } else {
      bf.DecryptBlock(block);
    }
    Reverse4(p + off);
    Reverse4(p + off + 4);
  }
}

// ---- Client datagrams by hand ---------------------------------------------------

const std::string kLoginKeyText = "kq4Tmaw";

// Lays out a 64-byte client datagram: bytes 0-7 stay plain, bytes 8-39 hold the login field, and
// bytes 40-63 hold the length value, the kind name and a four-byte tail.
Bytes HandClient(const char* kindName, const std::string& login, const std::string& password,
                 std::int32_t ackSequence) {
  // Only the two SYN kinds carry login bytes in the tail; every other kind carries the
  // acknowledged sequence there.
  const bool syn = std::strcmp(kindName, "CONN_SYN") == 0 || std::strcmp(kindName, "DISCONN_SYN") == 0;
  Bytes d(64, 0);
  // The first eight bytes are a fixed header written byte by byte, identical for every kind.
  d[0] = '0';
  d[1] = '0';
  d[2] = '1';
  d[3] = '0';
  d[4] = '0';
  d[5] = 0;
  d[6] = 0;
  d[7] = 7;
  const Bytes loginField = Key32(login);
  for (std::size_t i = 0; i < 32; ++i) d[8 + i] = loginField[i];
  // SYN kinds carry 96 at offset 40 and all other kinds carry 64.
  Le32(d, 40, syn ? 96u : 64u);
  // Kind names are at most 15 characters here, so each name with its terminating zero fits in the
  // 16 bytes before offset 60.
  Text(d, 44, kindName);
  if (syn) {
    for (std::size_t i = 0; i < 4; ++i) d[60 + i] = loginField[i];
  } else {
    Le32(d, 60, static_cast<std::uint32_t>(ackSequence));
  }
  // Bytes 8-39 (four blocks) are sealed under the key formed from kLoginKeyText and not under the
  // password.
  WireBlocks(Key32(kLoginKeyText), d.data() + 8, 32, true);
  // Bytes 40-63 (three blocks) are sealed under the user's password key, so the sequence and kind
  // name are only readable with the password.
  WireBlocks(Key32(password), d.data() + 40, 24, true);
  return d;
}

// ---- Server datagrams by hand ---------------------------------------------------

// A record of `size` bytes: bytes 0-3 are not read by the client (the length
// rounded up to 8 goes there), the kind name at 4.
Bytes HandRecord(const std::string& kindName, std::size_t size) {
  // Rounds the size up to a whole block: 20 becomes 24, 268 becomes 272, and 368, 192, 256 and 24
  // stay as they are.
  const std::size_t len = (size + 7) / 8 * 8;
  Bytes r(len, 0);
  Le32(r, 0, static_cast<std::uint32_t>(len));
  Text(r, 4, kindName);
  return r;
}
// Every record length is a multiple of 8, so the whole record is enciphered with no plain tail.
Bytes Seal(Bytes r, const std::string& password) {
  WireBlocks(Key32(password), r.data(), r.size(), true);
  return r;
}

struct HandStat {
  // Hand-side copy of the statistics fields, kept apart from the code under test.
  std::int64_t monthUp[10], monthDown[10], sessionUp[10], sessionDown[10];
  std::int64_t cash;
  char freeMb[16];
};

HandStat SampleStat() {
  HandStat s{};
  for (int i = 0; i < 10; ++i) {
    // The values are chosen so that monthDown needs more than 32 bits, sessionUp is negative, and
    // sessionDown has eight different bytes, so truncation, sign loss or swapped bytes would each
    // change a field.
    s.monthUp[i] = 1000003LL * (i + 1);
    s.monthDown[i] = (std::int64_t{1} << 40) + i;
    s.sessionUp[i] = -7 - i;
    s.sessionDown[i] = std::int64_t{0x0102030405060708} * (i + 1);
  }
  s.cash = -1234567;
  // Seven text bytes followed by nine explicit zero bytes, 16 in all.
  std::memcpy(s.freeMb, "C12.345\0\0\0\0\0\0\0\0\0", 16);
  return s;
}

// Layout: the sequence is at 20, the four 80-byte arrays start at 24, 104, 184 and 264, cash is at
// 344, and freeMb occupies 352-367, ending exactly at the 368-byte size.
Bytes HandAliveSyn(std::int32_t seq, const HandStat& s) {
  Bytes r = HandRecord("ALIVE_SYN", 368);
  Le32(r, 20, static_cast<std::uint32_t>(seq));
  for (std::size_t i = 0; i < 10; ++i) {
    Le64(r, 24 + 0 + 8 * i, static_cast<std::uint64_t>(s.monthUp[i]));
    Le64(r, 24 + 80 + 8 * i, static_cast<std::uint64_t>(s.monthDown[i]));
    Le64(r, 24 + 160 + 8 * i, static_cast<std::uint64_t>(s.sessionUp[i]));
    Le64(r, 24 + 240 + 8 * i, static_cast<std::uint64_t>(s.sessionDown[i]));
  }
  Le64(r, 24 + 320, static_cast<std::uint64_t>(s.cash));
  for (std::size_t i = 0; i < 16; ++i) r[24 + 328 + i] = static_cast<std::uint8_t>(s.freeMb[i]);
  return r;
}

// freeMb is compared as raw bytes, zero padding included, not as a string.
void ExpectStat(const StatRecord& got, const HandStat& s) {
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(got.monthUp[i], s.monthUp[i]) << i;
    EXPECT_EQ(got.monthDown[i], s.monthDown[i]) << i;
    EXPECT_EQ(got.sessionUp[i], s.sessionUp[i]) << i;
    EXPECT_EQ(got.sessionDown[i], s.sessionDown[i]) << i;
  }
  EXPECT_EQ(got.cash, s.cash);
  EXPECT_EQ(std::memcmp(got.freeMb.data(), s.freeMb, 16), 0);
}

// Ten direction names in KOI8-U; one fills its 16 bytes, one is unused.
std::array<std::string, 10> SampleNames() {
  // Entry 4 is exactly 16 characters long, so it fills its field with no terminating zero.
  return {"Internet",
          "\xE7\xCF\xD2\xCF\xC4",           // KOI8-U "Город"
          "",                               // unused direction
          "\xB7\xA7\xBD\xAD\xB4\xA4\xB6\xA6",  // KOI8-U "ЇїҐґЄєІі"
          "0123456789abcdef",               // fills the field, no NUL
          "d5", "d6", "d7", "d8", "\xF1\xC1"};
}

// Sequence at 20, alive timeout at 24, handshake timeout at 28, and ten 16-byte names at 32-191,
// which fills the 192 bytes.
Bytes HandConnSynAck(std::int32_t seq, std::int32_t alive, std::int32_t handshake) {
  Bytes r = HandRecord("CONN_SYN_ACK", 192);
  Le32(r, 20, static_cast<std::uint32_t>(seq));
  Le32(r, 24, static_cast<std::uint32_t>(alive));
  Le32(r, 28, static_cast<std::uint32_t>(handshake));
  const auto names = SampleNames();
  for (std::size_t i = 0; i < 10; ++i) Text(r, 32 + 16 * i, names[i]);
  return r;
}

Bytes HandDisconnSynAck(std::int32_t seq) {
  Bytes r = HandRecord("DISCONN_SYN_ACK", 24);
  Le32(r, 20, static_cast<std::uint32_t>(seq));
  return r;
}

// The text starts at 20 and is cut to 235 bytes, so byte 255 is always zero.
Bytes HandErr(const std::string& koiText) {
  Bytes r = HandRecord("ERR", 256);
  Text(r, 20, koiText.substr(0, 235));
  return r;
}

// The kind is one signed byte at 20, and the text runs from 21 up to the end of the 256 bytes.
Bytes HandInfo(std::int8_t kind, const std::string& text) {
  Bytes r = HandRecord("INFO", 256);
  r[20] = static_cast<std::uint8_t>(kind);
  Text(r, 21, text);
  return r;
}

// The declared size of 268 rounds to 272 bytes; a 239-byte text starting at 29 ends exactly at
// 268.
Bytes HandInfo7(std::int8_t kind, std::int32_t sendTime, std::int8_t delay, const std::string& text) {
  Bytes r = HandRecord("INFO_7", 268);
  r[20] = static_cast<std::uint8_t>(kind);
  // Nonzero markers would make any reader that wrongly used bytes 21-23 produce visibly wrong
  // fields.
  r[21] = 0x5A;  // bytes 21-23 are not read
  r[22] = 0xA5;
  r[23] = 0x77;
  Le32(r, 24, static_cast<std::uint32_t>(sendTime));
  r[28] = static_cast<std::uint8_t>(delay);
  Text(r, 29, text);
  return r;
}

// ---- 1. The engine against hand-made datagrams ------------------------------------

// A 3-byte login: the first four login bytes at offset 60 end in a NUL.
const std::string kLogin = "\xC8v\xE0";
// A 40-byte password: the key is its first 32 bytes, with no NUL.
const std::string kPassword = std::string("\xEF\xE0\xF0\xEE\xEB\xFC") + std::string(26, 'k') + "IGNORED!";

// KOI8-U error text with Russian and Ukrainian letters, a box-drawing byte and
// ASCII, and the same text in Windows-1251.
const std::string kKoiErr = "\xEF\xDB\xC9\xC2\xCB\xC1 \xB7\xA7\xBD\xAD\xB4\xA4\xB6\xA6\xA3\xB3 \x80\x9F ok";
const std::string kWinErr = "\xCE\xF8\xE8\xE1\xEA\xE0 \xAF\xBF\xA5\xB4\xAA\xBA\xB2\xB3\xB8\xA8 \x80\x9F ok";
// "Неверный логин или пароль" in Windows-1251.
const std::string kWrongPasswordWin =
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xEB\xEE\xE3\xE8\xED \xE8\xEB\xE8 \xEF\xE0\xF0\xEE\xEB\xFC";

// Drives an AuthClient by hand. With startWorker false, nothing happens between calls to Turn, and
// the fake clock and fake network stand in for time and sockets. The callbacks append to the
// vectors below so that each test can inspect everything reported so far.
struct Engine {
  Engine() : clock(std::make_shared<test::FakeClock>()) {
    AuthClient::Options o;
    o.clock = clock;
    o.socketFactory = net.Factory();
    o.startWorker = false;
    client = std::make_unique<AuthClient>(htonl(INADDR_LOOPBACK), 5555, o);
    client->SetLogin(kLogin);
    client->SetPassword(kPassword);
    client->SetStateCallback([this](int c) { states.push_back(c); });
    client->SetMessageCallback([this](const char* text, int kind, int delay, std::int32_t time) {
      messages.push_back({text, kind, delay, time});
    });
    client->SetDirNamesCallback([this](const DirNames& n, int convert) {
      Bytes raw;
      for (const auto& f : n) raw.insert(raw.end(), f.begin(), f.end());
      dirNames.push_back(raw);
      converts.push_back(convert);
    });
  }

  // One turn with `in` waiting (if any); returns what was sent.
  std::vector<Bytes> Turn(const Bytes* in = nullptr) {
    // The datagram is queued before RunTurn so it is already waiting when the turn reads.
    if (in != nullptr) net.Push(*in);
    client->RunTurn();
    return net.TakeSent();
  }
  std::string ErrorText() {
    // The buffer is pre-filled with 'Z' so that any byte GetErrorText leaves unwritten shows up in
    // the result.
    char buf[255];
    std::memset(buf, 'Z', sizeof buf);
    client->GetErrorText(buf, sizeof buf);
    return buf;
  }

  struct Message {
    std::string text;
    int kind, delay;
    std::int32_t time;
  };
  std::shared_ptr<test::FakeClock> clock;
  test::FakeNet net;
  std::unique_ptr<AuthClient> client;
  std::vector<int> states;
  std::vector<Message> messages;
  std::vector<Bytes> dirNames;
  std::vector<int> converts;
};

// Wraps a single datagram as the expected list for a turn that sends exactly one.
std::vector<Bytes> One(Bytes b) { return {std::move(b)}; }

TEST(CrossCheck, WholeSessionAgainstHandMadeDatagrams) {
  Engine e;
  using S = SessionState;

  e.client->RequestConnect();
  // The turn after RequestConnect must send exactly one CONN_SYN, with a zero sequence and the
  // login bytes in its tail.
  EXPECT_EQ(e.Turn(), One(HandClient("CONN_SYN", kLogin, kPassword, 0)));
  EXPECT_EQ(e.client->GetState(), S::SynSent);

  const Bytes synAck = Seal(HandConnSynAck(41, 30, 10), kPassword);
  // The server sequence 41 is acknowledged as 42, one past the received value.
  EXPECT_EQ(e.Turn(&synAck), One(HandClient("CONN_ACK", kLogin, kPassword, 42)));
  EXPECT_EQ(e.client->GetState(), S::Connected);
  EXPECT_EQ(e.client->TakeEvent(), ClientEvent::PacketProcessed);
  ASSERT_EQ(e.dirNames.size(), 1u);
  const Bytes plainSynAck = HandConnSynAck(41, 30, 10);
  // The direction names arrive as the raw bytes 32-191 of the record with a convert flag of 1, and
  // they are not converted before the callback.
  EXPECT_EQ(e.dirNames[0], Bytes(plainSynAck.begin() + 32, plainSynAck.begin() + 192));  // still KOI8-U
  EXPECT_EQ(e.converts, std::vector<int>{1});
  EXPECT_TRUE(e.states.empty());  // the handshake alone shows no connection

  const HandStat stat = SampleStat();
  // A sequence of 0x7FFFFFFF plus one wraps to INT32_MIN in the ALIVE_ACK, which checks 32-bit
  // wraparound.
  const Bytes alive = Seal(HandAliveSyn(0x7FFFFFFF, stat), kPassword);
  EXPECT_EQ(e.Turn(&alive), One(HandClient("ALIVE_ACK", kLogin, kPassword, INT32_MIN)));
  // The first ALIVE_SYN is the point where the state callback reports 1.
  EXPECT_EQ(e.states, std::vector<int>{1});
  ExpectStat(e.client->GetStat(), stat);

  // INFO: text filling its 235 bytes, kind byte, delay 0, the current time.
  e.clock->SetNow(1234567890);
  const std::string info235(235, '\xE9');
  const Bytes info = Seal(HandInfo(-2, info235), kPassword);
  // Neither message kind is answered with a datagram.
  EXPECT_TRUE(e.Turn(&info).empty());
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0].text, info235);
  EXPECT_EQ(e.messages[0].kind, -2);
  EXPECT_EQ(e.messages[0].delay, 0);
  EXPECT_EQ(e.messages[0].time, 1234567890);

  // INFO_7: kind byte, the delay byte (signed), the record's send time; the
  // text is handed on as it came (its receiver keeps at most 235 bytes).
  const std::string info239(239, 'q');
  // Kind, delay and send time are all negative here, so any sign-extension error in reading the
  // bytes would show.
  const Bytes info7 = Seal(HandInfo7(-128, -86400, -3, info239), kPassword);
  EXPECT_TRUE(e.Turn(&info7).empty());
  ASSERT_EQ(e.messages.size(), 2u);
  EXPECT_EQ(e.messages[1].text, info239);
  EXPECT_EQ(e.messages[1].kind, -128);
  EXPECT_EQ(e.messages[1].delay, -3);
  EXPECT_EQ(e.messages[1].time, -86400);
  // The positive extreme of 127 for both signed bytes complements the negative case above.
  const Bytes info7b = Seal(HandInfo7(127, 1700000001, 127, "short"), kPassword);
  EXPECT_TRUE(e.Turn(&info7b).empty());
  ASSERT_EQ(e.messages.size(), 3u);
  EXPECT_EQ(e.messages[2].text, "short");
  EXPECT_EQ(e.messages[2].kind, 127);
  EXPECT_EQ(e.messages[2].delay, 127);
  EXPECT_EQ(e.messages[2].time, 1700000001);

  e.client->RequestDisconnect();
  // DISCONN_SYN is a SYN kind, so like CONN_SYN it carries a zero sequence and the login bytes in
  // its tail.
  EXPECT_EQ(e.Turn(), One(HandClient("DISCONN_SYN", kLogin, kPassword, 0)));
  EXPECT_EQ(e.client->GetState(), S::DisconnSynSent);

  // Only the 24 bytes of the record travel.
  const Bytes dsa = Seal(HandDisconnSynAck(-1), kPassword);
  // A 20-byte header plus a 4-byte sequence is exactly 24 bytes, with no rounding.
  ASSERT_EQ(dsa.size(), 24u);
  // The server sequence -1 plus one is 0, which is the value the DISCONN_ACK carries.
  EXPECT_EQ(e.Turn(&dsa), One(HandClient("DISCONN_ACK", kLogin, kPassword, 0)));
  EXPECT_EQ(e.client->GetState(), S::DisconnAckSent);

  // The FIN size of 20 rounds up to a 24-byte record. FIN gets no reply, returns the client to
  // Idle, and the state callback reports 0.
  const Bytes fin = Seal(HandRecord("FIN", 20), kPassword);
  EXPECT_TRUE(e.Turn(&fin).empty());
  EXPECT_EQ(e.client->GetState(), S::Idle);
  EXPECT_EQ(e.states, (std::vector<int>{1, 0}));
  EXPECT_EQ(e.client->TakeEvent(), ClientEvent::PacketProcessed);
}

// A refused reply to CONN_SYN, and the Windows-1251 error text the client must report for it.
struct RefusalCase {
  const char* what;
  std::function<Bytes()> reply;
  std::string errorText;
};

TEST(CrossCheck, RefusalsAgainstHandMadeDatagrams) {
  // Each case answers a fresh CONN_SYN with something other than a valid CONN_SYN_ACK. ERR records
  // are accepted both sealed and plain, while every other refusal must produce the fixed
  // wrong-password text.
  const RefusalCase cases[] = {
      {"enciphered ERR", [] { return Seal(HandErr(kKoiErr), kPassword); }, kWinErr},
      {"plain ERR", [] { return HandErr(kKoiErr); }, kWinErr},
      {"ERR text of 236 bytes keeps 235",
       [] { return Seal(HandErr(std::string(236, '\xC1')), kPassword); }, std::string(235, '\xE0')},
      {"plain UPDATE",
       [] {
         // Unlike a built record, this one leaves length bytes 0-3 at zero; the client does not
         // read them.
         Bytes r(24, 0);
         Text(r, 4, "UPDATE");
         return r;
       },
       kWrongPasswordWin},
      {"reply under another password",
       [] { return Seal(HandAliveSyn(1, SampleStat()), "another password"); }, kWrongPasswordWin},
      {"reply under the password's 40 bytes instead of its first 32",
       [] {
         // Seals with all 40 password bytes, without the 32-byte cut of Key32, so the key differs
         // from the client's and the reply must be refused.
         Bytes r = HandAliveSyn(1, SampleStat());
         Blowfish bf;
         EXPECT_TRUE(bf.SetKey(Bytes(kPassword.begin(), kPassword.end())));
         for (std::size_t off = 0; off < r.size(); off += 8) {
           Reverse4(&r[off]);
           Reverse4(&r[off + 4]);
           bf.EncryptBlock(std::span<std::uint8_t, 8>(&r[off], 8));
           Reverse4(&r[off]);
           Reverse4(&r[off + 4]);
         }
         return r;
       },
       kWrongPasswordWin},
      {"the client's own CONN_ACK coming back",
       [] { return Seal(HandRecord("CONN_ACK", 64), kPassword); },
       kWrongPasswordWin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.client->RequestConnect();
    ASSERT_EQ(e.Turn(), One(HandClient("CONN_SYN", kLogin, kPassword, 0)));
    const Bytes reply = c.reply();
    // After a refusal the client sends nothing, goes back to Idle and reports state 0 once.
    EXPECT_TRUE(e.Turn(&reply).empty());
    EXPECT_EQ(e.client->GetState(), SessionState::Idle);
    EXPECT_EQ(e.states, std::vector<int>{0});
    EXPECT_EQ(e.client->TakeEvent(), ClientEvent::ServerError);
    EXPECT_EQ(e.ErrorText(), c.errorText);
  }
}

// ---- 2. Server builders against hand layouts, and back through the reader --------

const std::string kServerPassword = "server-side secret";

// The build function fills a buffer and returns the datagram's length; checkFields, when set,
// reads the fields back from the deciphered buffer.
struct BuilderCase {
  const char* what;
  std::function<std::size_t(ServerBuffer&)> build;
  Bytes expected;                            // the whole datagram, as it travels
  std::optional<PacketKind> kind;            // nullopt: the wrong-password outcome
  std::function<void(const ServerBuffer&)> checkFields;
};

TEST(CrossCheck, ServerBuildersRoundTripThroughTheClientReader) {
  // A single credential field is shared by every builder and by the reader, so each sealed case
  // deciphers under the same key.
  const CredentialField pw = MakeCredentialField(kServerPassword);
  const HandStat stat = SampleStat();
  const auto names = SampleNames();

  std::vector<BuilderCase> cases;
  cases.push_back(
      {"CONN_SYN_ACK",
       [&](ServerBuffer& b) {
         ConnSynAckRecord r;
         r.sequence = -41;
         r.aliveTimeout = 30;
         r.handshakeTimeout = -1;
         // Only each name's own bytes are copied, with no terminator, so a 16-byte name fills its
         // array completely.
         for (std::size_t i = 0; i < 10; ++i) std::memcpy(r.names[i].data(), names[i].data(), names[i].size());
         return BuildConnSynAck(r, pw, b);
       },
       [&] {
         Bytes r = HandRecord("CONN_SYN_ACK", 192);
         Le32(r, 20, static_cast<std::uint32_t>(-41));
         Le32(r, 24, 30);
         // The handshake timeout of -1 travels as four 0xFF bytes.
         Le32(r, 28, 0xFFFFFFFFu);
         for (std::size_t i = 0; i < 10; ++i) Text(r, 32 + 16 * i, names[i]);
         return Seal(r, kServerPassword);
       }(),
       PacketKind::ConnSynAck,
       [&](const ServerBuffer& b) {
         const auto r = ReadConnSynAck(b);
         EXPECT_EQ(r.sequence, -41);
         EXPECT_EQ(r.aliveTimeout, 30);
         EXPECT_EQ(r.handshakeTimeout, -1);
         for (std::size_t i = 0; i < 10; ++i) {
           // Names read back as their full 16 bytes, so the expected value is padded with zeros to
           // 16.
           std::string want = names[i];
           want.resize(16, '\0');
           EXPECT_EQ(std::string(r.names[i].data(), 16), want) << i;
         }
       }});
  cases.push_back({"ALIVE_SYN",
                   [&](ServerBuffer& b) {
                     AliveSynRecord r;
                     r.sequence = 123456789;
                     for (std::size_t i = 0; i < 10; ++i) {
                       r.stat.monthUp[i] = stat.monthUp[i];
                       r.stat.monthDown[i] = stat.monthDown[i];
                       r.stat.sessionUp[i] = stat.sessionUp[i];
                       r.stat.sessionDown[i] = stat.sessionDown[i];
                     }
                     r.stat.cash = stat.cash;
                     std::memcpy(r.stat.freeMb.data(), stat.freeMb, 16);
                     return BuildAliveSyn(r, pw, b);
                   },
                   Seal(HandAliveSyn(123456789, stat), kServerPassword), PacketKind::AliveSyn,
                   [&](const ServerBuffer& b) {
                     const auto r = ReadAliveSyn(b);
                     EXPECT_EQ(r.sequence, 123456789);
                     ExpectStat(r.stat, stat);
                   }});
  cases.push_back({"DISCONN_SYN_ACK",
                   [&](ServerBuffer& b) { return BuildDisconnSynAck({INT32_MIN}, pw, b); },
                   Seal(HandDisconnSynAck(INT32_MIN), kServerPassword), PacketKind::DisconnSynAck,
                   [](const ServerBuffer& b) { EXPECT_EQ(ReadDisconnSynAck(b).sequence, INT32_MIN); }});
  cases.push_back({"FIN", [&](ServerBuffer& b) { return BuildFin(pw, b); },
                   Seal(HandRecord("FIN", 20), kServerPassword), PacketKind::Fin, nullptr});
  cases.push_back({"ERR", [&](ServerBuffer& b) { return BuildErr(kKoiErr, pw, b); },
                   Seal(HandErr(kKoiErr), kServerPassword), PacketKind::Err,
                   [](const ServerBuffer& b) {
                     const auto r = ReadErr(b);
                     EXPECT_EQ(std::string(r.text.data()), kKoiErr);
                   }});
  cases.push_back({"plain ERR", [](ServerBuffer& b) { return BuildPlainErr(kKoiErr, b); }, HandErr(kKoiErr),
                   PacketKind::Err, [](const ServerBuffer& b) {
                     EXPECT_EQ(std::string(ReadErr(b).text.data()), kKoiErr);
                   }});
  cases.push_back({"plain UPDATE", [](ServerBuffer& b) { return BuildPlainUpdate(b); },
                   [] {
                     Bytes r(24, 0);
                     Le32(r, 0, 24);
                     Text(r, 4, "UPDATE");
                     return r;
                   }(),
                   std::nullopt, nullptr});
  cases.push_back({"INFO",
                   [&](ServerBuffer& b) {
                     InfoRecord r;
                     r.kind = -1;
                     // The text is filled to its full size, so the 235-byte text leaves only the
                     // zero byte at 255.
                     std::memset(r.text.data(), 'x', r.text.size());
                     return BuildInfo(r, pw, b);
                   },
                   Seal(HandInfo(-1, std::string(235, 'x')), kServerPassword), PacketKind::Info,
                   [](const ServerBuffer& b) {
                     const auto r = ReadInfo(b);
                     EXPECT_EQ(r.kind, -1);
                     EXPECT_EQ(std::string(r.text.data(), r.text.size()), std::string(235, 'x'));
                   }});
  cases.push_back({"INFO_7",
                   [&](ServerBuffer& b) {
                     Info7Record r;
                     r.kind = 100;
                     r.sendTime = 1165000000;
                     r.delay = -128;
                     std::memset(r.text.data(), 'y', r.text.size());
                     return BuildInfo7(r, pw, b);
                   },
                   [] {
                     Bytes r = HandInfo7(100, 1165000000, -128, std::string(239, 'y'));
                     // The builder writes zero where HandInfo7 put markers, so the markers are
                     // cleared before sealing.
                     r[21] = r[22] = r[23] = 0;  // the builder leaves the unread bytes zero
                     return Seal(r, kServerPassword);
                   }(),
                   PacketKind::Info7,
                   [](const ServerBuffer& b) {
                     const auto r = ReadInfo7(b);
                     EXPECT_EQ(r.kind, 100);
                     EXPECT_EQ(r.sendTime, 1165000000);
                     EXPECT_EQ(r.delay, -128);
                     EXPECT_EQ(std::string(r.text.data(), r.text.size()), std::string(239, 'y'));
                   }});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerBuffer out;
    // The buffer is filled with 0xEE so that any byte the builder should write but skips differs
    // from the expected zeros.
    out.fill(0xEE);
    const std::size_t len = c.build(out);
    // The returned length must match the hand layout exactly, which includes the rounding up to a
    // whole block.
    ASSERT_EQ(len, c.expected.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(len)), c.expected);

    // What the client's zero-filled 512-byte buffer holds after reading:
    // plain kinds as received, the rest deciphered block by block whole.
    ServerBuffer want{};
    // For sealed kinds the expected buffer is deciphered over its whole size, zero tail included,
    // matching what the reader is expected to hold after deciphering every block.
    std::copy(c.expected.begin(), c.expected.end(), want.begin());
    // The two plain kinds are picked out by case name.
    const bool plain = std::strcmp(c.what, "plain ERR") == 0 || std::strcmp(c.what, "plain UPDATE") == 0;
    if (!plain) WireBlocks(Key32(kServerPassword), want.data(), want.size(), false);

    // The reader gets only the datagram bytes and the credential, as the client would.
    const ServerReading r = ReadServerDatagram(c.expected, pw);
    EXPECT_EQ(r.buffer, want);
    if (c.kind) {
      ASSERT_EQ(r.outcome, ServerReading::Outcome::Record);
      EXPECT_EQ(r.kind, *c.kind);
      if (c.checkFields) c.checkFields(r.buffer);
    } else {
      // A wrong-password result still fills the buffer, and the check above it has already
      // compared that buffer.
      EXPECT_EQ(r.outcome, ServerReading::Outcome::WrongPassword);
    }
  }
}

// The client-side datagram builder for every client kind and sequence edge,
// against the hand layout.
TEST(CrossCheck, ClientBuilderForEveryKind) {
  const struct {
    PacketKind kind;
    const char* name;
  } kinds[] = {{PacketKind::ConnSyn, "CONN_SYN"},
               {PacketKind::ConnAck, "CONN_ACK"},
               {PacketKind::AliveAck, "ALIVE_ACK"},
               {PacketKind::DisconnSyn, "DISCONN_SYN"},
               {PacketKind::DisconnAck, "DISCONN_ACK"}};
  const struct {
    std::string login, password;
    std::int32_t sequence;
  } creds[] = {{kLogin, kPassword, 42},
               {"", "", 0},
               {std::string(32, 'L'), std::string(31, 'p'), INT32_MIN},
               {std::string(33, 'L'), std::string(32, 'p'), -1}};
  for (const auto& c : creds) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + " login " + std::to_string(c.login.size()) + " password " +
                   std::to_string(c.password.size()));
      // Each of the four credential sets is built for each of the five client kinds, giving 20
      // datagrams, and each must equal its hand layout byte for byte.
      const ClientDatagram d = BuildClientDatagram(k.kind, MakeCredentialField(c.login),
                                                   MakeCredentialField(c.password), c.sequence);
      EXPECT_EQ(Bytes(d.begin(), d.end()), HandClient(k.name, c.login, c.password, c.sequence));
    }
  }
}

}  // namespace
}  // namespace zv::protocol
