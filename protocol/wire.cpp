/*
 * Builds and reads the bytes exchanged with the access server. The client sends a fixed 64-byte
 * datagram: a plain header, a login enciphered under the shared login key, and a 24-byte body
 * enciphered under the password key. The server answers with records that are enciphered under the
 * password key, or with a plain "ERR" or "UPDATE". The readers copy each field out at its offset
 * as little-endian integers or raw text, and the builders write fields the same way. Server
 * builders must run in a fixed order: BeginRecord zeroes and heads the buffer, the fields are
 * written, and SealRecord enciphers the rounded length last.
 */
#include "protocol/wire.h"

#include <algorithm>
#include <cstring>

#include "protocol/koi.h"

namespace zv::protocol {
namespace {

// Kind-name table: twelve names, each in a 20-byte NUL-padded slot; the index
// is the kind number.
constexpr std::size_t kKindSlot = 20;
// Each name is shorter than its 20-byte slot, so every entry ends in NUL padding; the longest,
// "DISCONN_SYN_ACK", has 15 characters.
constexpr char kKindNames[kKindCount][kKindSlot] = {
    "CONN_SYN",     "CONN_SYN_ACK", "CONN_ACK", "ALIVE_SYN", "ALIVE_ACK", "DISCONN_SYN",
    "DISCONN_SYN_ACK", "DISCONN_ACK", "FIN",  "ERR",       "INFO",      "INFO_7",
};

// Client datagram layout.
constexpr std::size_t kMagicOffset = 0;       // "00100" + NUL
// The magic's own NUL sits at byte 5, so this is a second zero byte after it.
constexpr std::size_t kZeroByteOffset = 6;
constexpr std::size_t kVersionOffset = 7;
constexpr std::size_t kLoginOffset = 8;       // 32 bytes under the login key
constexpr std::size_t kBodyOffset = 40;       // 24 bytes under the password key
constexpr std::size_t kBodySize = 24;
// The length is the body's first field, so it shares the body's offset.
constexpr std::size_t kBodyLengthOffset = 40;
constexpr std::size_t kBodyKindOffset = 44;
// The tail takes four bytes (60..63), which end the 64-byte datagram.
constexpr std::size_t kBodyTailOffset = 60;   // login head or sequence
constexpr std::int32_t kSynLength = 96;       // 92-byte record rounded up to 8
constexpr std::int32_t kAckLength = 64;
constexpr char kMagic[6] = {'0', '0', '1', '0', '0', '\0'};

// Server record layout (offsets from the start of the record).
constexpr std::size_t kRecordLengthOffset = 0;
constexpr std::size_t kRecordKindOffset = 4;
constexpr std::size_t kRecordKindField = 16;
constexpr std::size_t kSequenceOffset = 20;
constexpr std::size_t kAliveTimeoutOffset = 24;
constexpr std::size_t kHandshakeTimeoutOffset = 28;
// Ten 16-byte names run from 32 to 192, which is exactly kConnSynAckSize.
constexpr std::size_t kDirNamesOffset = 32;
// The statistics follow the ALIVE_SYN sequence: 24 + 344 = 368 = kAliveSynSize. Offset 24 is
// shared with kAliveTimeoutOffset, but the two belong to different record kinds.
constexpr std::size_t kStatOffset = 24;
constexpr std::size_t kErrTextOffset = 20;
constexpr std::size_t kInfoKindOffset = 20;
constexpr std::size_t kInfoTextOffset = 21;
// Bytes 21..23 of INFO_7 are skipped; the 239-byte text at 29 ends at 268 = kInfo7Size.
constexpr std::size_t kInfo7SendTimeOffset = 24;
constexpr std::size_t kInfo7DelayOffset = 28;
constexpr std::size_t kInfo7TextOffset = 29;
constexpr std::size_t kFinSize = 20;          // length and kind name only
constexpr std::size_t kUpdateSize = 24;

// StatRecord layout.
constexpr std::size_t kMonthUpOffset = 0;
// Each traffic array holds ten int64 values, 80 bytes, so the arrays start 80 bytes apart. The
// 8-byte cash value at 320 and the 16-byte text at 328 end at 344.
constexpr std::size_t kMonthDownOffset = 80;
constexpr std::size_t kSessionUpOffset = 160;
constexpr std::size_t kSessionDownOffset = 240;
constexpr std::size_t kCashOffset = 320;
constexpr std::size_t kFreeMbOffset = 328;

// Examples: 20 becomes 24, 268 becomes 272, and 192 stays 192. The enciphered span is therefore
// always a whole number of 8-byte Blowfish blocks.
constexpr std::size_t RoundUp8(std::size_t n) { return (n + 7) / 8 * 8; }

std::uint32_t GetU32(const std::uint8_t* p) {
  // Little-endian: bytes 04 03 02 01 read as 0x01020304.
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetU32(p)); }
std::int64_t GetI64(const std::uint8_t* p) {
  // The low word comes first: bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
  const std::uint64_t v = std::uint64_t{GetU32(p)} | (std::uint64_t{GetU32(p + 4)} << 32);
  return static_cast<std::int64_t>(v);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  // Writes the low byte first, mirroring GetU32.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutI32(std::uint8_t* p, std::int32_t v) { PutU32(p, static_cast<std::uint32_t>(v)); }
void PutI64(std::uint8_t* p, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Copies bytes into a char field of the same width.
template <std::size_t N>
void CopyOut(const std::uint8_t* p, std::array<char, N>& field) {
  // Raw copy of exactly N bytes; nothing is converted and no terminator is added.
  for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<char>(p[i]);
}
template <std::size_t N>
void CopyIn(std::uint8_t* p, const std::array<char, N>& field) {
  for (std::size_t i = 0; i < N; ++i) p[i] = static_cast<std::uint8_t>(field[i]);
}

// Writes a kind name as a 16-byte text field.
void PutKindName(std::uint8_t* field, PacketKind kind) {
  const char* name = KindName(kind);
  // A kind outside the table has no name and leaves the field all zeros.
  const std::size_t len = name != nullptr ? std::strlen(name) : 0;
  std::memset(field, 0, kRecordKindField);
  // Names longer than 16 bytes would be cut; the zeroing above gives every shorter name its NUL
  // padding.
  std::memcpy(field, name, std::min(len, kRecordKindField));
}

// These are the five kinds the client sends. A server record that deciphers to one of them is
// rejected by ReadServerDatagram.
bool IsClientKind(PacketKind k) {
  return k == PacketKind::ConnSyn || k == PacketKind::ConnAck || k == PacketKind::AliveAck ||
         k == PacketKind::DisconnSyn || k == PacketKind::DisconnAck;
}

// True when the NUL-terminated text at `offset` of the buffer is exactly `text`.
bool PlainTextIs(const ServerBuffer& b, std::size_t offset, std::string_view text) {
  // Makes sure the byte after the text lies inside the buffer. For "UPDATE" at 4, bytes 4..9 must
  // match and byte 10 must be zero.
  if (offset + text.size() >= b.size()) return false;
  return std::memcmp(b.data() + offset, text.data(), text.size()) == 0 &&
         b[offset + text.size()] == 0;
}

// Starts a server record: zero buffer, rounded length at 0, kind name at 4.
std::size_t BeginRecord(ServerBuffer& out, PacketKind kind, std::size_t recordSize) {
  // Zeroing first leaves every unwritten field, the padding up to the rounded length, and
  // everything past it as zeros.
  out.fill(0);
  const std::size_t len = RoundUp8(recordSize);
  PutI32(out.data() + kRecordLengthOffset, static_cast<std::int32_t>(len));
  PutKindName(out.data() + kRecordKindOffset, kind);
  return len;
}

// Enciphers only the first len bytes. The return value is the number of bytes to send.
std::size_t SealRecord(ServerBuffer& out, std::size_t len, const CredentialField& password) {
  PasswordCipher(password).EncipherWireBlocks(std::span(out.data(), len));
  return len;
}

void PutErrText(ServerBuffer& out, std::string_view koiText) {
  // At most 235 bytes at offset 20, so byte 255 of the 256-byte ERR record keeps the zero from
  // BeginRecord.
  const std::size_t n = std::min(koiText.size(), kTextFieldSize);
  std::memcpy(out.data() + kErrTextOffset, koiText.data(), n);
}

}  // namespace

const char kWrongPasswordText[] =
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xEB\xEE\xE3\xE8\xED \xE8\xEB\xE8 \xEF\xE0\xF0\xEE\xEB\xFC";

const char* KindName(PacketKind kind) {
  const int k = static_cast<int>(kind);
  // Any value outside 0..11 gives nullptr.
  if (k < 0 || k >= kKindCount) return nullptr;
  return kKindNames[k];
}

CredentialField MakeCredentialField(std::string_view text) {
  CredentialField f{};
  // Stops at the 32-byte field size, the end of the text or an embedded NUL; the remaining bytes
  // stay zero.
  for (std::size_t i = 0; i < f.size() && i < text.size() && text[i] != '\0'; ++i)
    f[i] = static_cast<std::uint8_t>(text[i]);
  return f;
}

CredentialField LoginKey() { return MakeCredentialField("kq4Tmaw"); }

const Blowfish& LoginCipher() {
  // Function-local static: the key schedule is set up on the first call and reused afterwards.
  static const Blowfish cipher{LoginKey()};
  return cipher;
}

// Every call runs the key setup anew; the overloads taking a Blowfish let callers do this once.
Blowfish PasswordCipher(const CredentialField& password) { return Blowfish{password}; }

std::optional<PacketKind> LookupKind(std::span<const std::uint8_t> name) {
  // Server records pass the 20-byte slot and the client body passes its 16-byte field.
  const std::size_t n = std::min(name.size(), kKindSlot);
  for (int k = 0; k < kKindCount; ++k) {
    const char* entry = kKindNames[k];
    bool equal = true;
    for (std::size_t i = 0; i < n; ++i) {
      const auto a = name[i];
      const auto b = static_cast<std::uint8_t>(entry[i]);
      if (a != b) {
        equal = false;
        break;
      }
      // Stopping only after a matched NUL makes names match exactly: "CONN_SYN" is not found in
      // "CONN_SYN_ACK", whose byte 8 is '_'.
      if (a == 0) break;
    }
    // The first equal entry in index order wins.
    if (equal) return static_cast<PacketKind>(k);
  }
  return std::nullopt;
}

// The fixed-extent span guarantees all 344 bytes exist, so no offset needs a bounds check.
StatRecord ReadStatRecord(std::span<const std::uint8_t, kStatRecordSize> bytes) {
  StatRecord r;
  const std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < kDirCount; ++i) {
    r.monthUp[i] = GetI64(p + kMonthUpOffset + 8 * i);
    r.monthDown[i] = GetI64(p + kMonthDownOffset + 8 * i);
    r.sessionUp[i] = GetI64(p + kSessionUpOffset + 8 * i);
    r.sessionDown[i] = GetI64(p + kSessionDownOffset + 8 * i);
  }
  r.cash = GetI64(p + kCashOffset);
  // freeMb keeps the 16 raw bytes, with or without a terminator.
  CopyOut(p + kFreeMbOffset, r.freeMb);
  return r;
}

void WriteStatRecord(const StatRecord& rec, std::span<std::uint8_t, kStatRecordSize> out) {
  std::uint8_t* p = out.data();
  for (std::size_t i = 0; i < kDirCount; ++i) {
    PutI64(p + kMonthUpOffset + 8 * i, rec.monthUp[i]);
    PutI64(p + kMonthDownOffset + 8 * i, rec.monthDown[i]);
    PutI64(p + kSessionUpOffset + 8 * i, rec.sessionUp[i]);
    PutI64(p + kSessionDownOffset + 8 * i, rec.sessionDown[i]);
  }
  PutI64(p + kCashOffset, rec.cash);
  CopyIn(p + kFreeMbOffset, rec.freeMb);
}

ClientDatagram BuildClientDatagram(PacketKind kind, const CredentialField& login,
                                   const CredentialField& password, std::int32_t sequence) {
  // Builds a fresh password cipher for this single datagram.
  return BuildClientDatagram(kind, login, PasswordCipher(password), sequence);
}

ClientDatagram BuildClientDatagram(PacketKind kind, const CredentialField& login,
                                   const Blowfish& passwordCipher, std::int32_t sequence) {
  ClientDatagram d{};
  std::uint8_t* p = d.data();
  // Any other kind takes the acknowledgement layout, with length 64 and the sequence in the tail.
  const bool opensOrCloses = kind == PacketKind::ConnSyn || kind == PacketKind::DisconnSyn;

  // Body: length field, kind name, then the login's first four bytes (the
  // rest of the full record does not fit the datagram) or the sequence.
  PutI32(p + kBodyLengthOffset, opensOrCloses ? kSynLength : kAckLength);
  PutKindName(p + kBodyKindOffset, kind);
  if (opensOrCloses) {
    // A CONN_SYN or DISCONN_SYN body carries only the login's first four bytes, still under the
    // password key.
    std::memcpy(p + kBodyTailOffset, login.data(), 4);
  } else {
    PutI32(p + kBodyTailOffset, sequence);
  }

  // Header.
  std::memcpy(p + kMagicOffset, kMagic, sizeof kMagic);
  // The zero-initialised datagram already holds 0 here; the write states the layout.
  p[kZeroByteOffset] = 0;
  p[kVersionOffset] = kProtocolVersion;
  std::memcpy(p + kLoginOffset, login.data(), login.size());

  // Enciphering comes after every plain field is written, in place. Login bytes 8..39 (32) and
  // body bytes 40..63 (24) are both multiples of 8; the magic and version stay plain.
  LoginCipher().EncipherWireBlocks(std::span(p + kLoginOffset, kCredentialSize));
  passwordCipher.EncipherWireBlocks(std::span(p + kBodyOffset, kBodySize));
  return d;
}

ServerReading ReadServerDatagram(std::span<const std::uint8_t> datagram,
                                 const CredentialField& password) {
  // Rejects oversize input before building a cipher.
  if (datagram.size() > kServerBufferSize) return {};
  return ReadServerDatagram(datagram, PasswordCipher(password));
}

ServerReading ReadServerDatagram(std::span<const std::uint8_t> datagram,
                                 const Blowfish& passwordCipher) {
  ServerReading r;
  if (datagram.size() > kServerBufferSize) return r;  // oversize: nothing received
  // The buffer starts zeroed, so a short datagram leaves zeros after its bytes.
  std::copy(datagram.begin(), datagram.end(), r.buffer.begin());

  // Plain ERR and UPDATE arrive unenciphered (see BuildPlainErr and BuildPlainUpdate), so they are
  // tested before deciphering. UPDATE is reported as a wrong password.
  if (PlainTextIs(r.buffer, kRecordKindOffset, "ERR")) {
    r.outcome = ServerReading::Outcome::Record;
    r.kind = PacketKind::Err;
    return r;
  }
  if (PlainTextIs(r.buffer, kRecordKindOffset, "UPDATE")) {
    r.outcome = ServerReading::Outcome::WrongPassword;
    return r;
  }

  // The whole buffer, whatever the datagram's length: a short datagram's
  // tail is the decipherment of zero bytes.
  passwordCipher.DecipherWireBlocks(r.buffer);
  const auto kind = LookupKind(std::span(r.buffer).subspan(kRecordKindOffset, kKindSlot));
  // Under a wrong key the name deciphers to bytes that match no entry, which gives WrongPassword.
  if (!kind || IsClientKind(*kind)) {
    r.outcome = ServerReading::Outcome::WrongPassword;
    return r;
  }
  r.outcome = ServerReading::Outcome::Record;
  r.kind = *kind;
  return r;
}

ErrRecord WrongPasswordRecord() {
  ErrRecord r;
  // The 235-byte field is longer than the text, so the conversion copies the NUL and stops; the
  // rest stays zero.
  WinToKoi(r.text.data(), kWrongPasswordText, r.text.size());
  return r;
}

ConnSynAckRecord ReadConnSynAck(const ServerBuffer& b) {
  ConnSynAckRecord r;
  // Sequence, alive timeout and handshake timeout sit at 20, 24 and 28.
  r.sequence = GetI32(b.data() + kSequenceOffset);
  r.aliveTimeout = GetI32(b.data() + kAliveTimeoutOffset);
  r.handshakeTimeout = GetI32(b.data() + kHandshakeTimeoutOffset);
  for (std::size_t i = 0; i < kDirCount; ++i)
    CopyOut(b.data() + kDirNamesOffset + kDirNameSize * i, r.names[i]);
  return r;
}

AliveSynRecord ReadAliveSyn(const ServerBuffer& b) {
  AliveSynRecord r;
  r.sequence = GetI32(b.data() + kSequenceOffset);
  // The compile-time subspan yields the fixed 344-byte extent that ReadStatRecord requires.
  r.stat = ReadStatRecord(std::span(b).subspan<kStatOffset, kStatRecordSize>());
  return r;
}

DisconnSynAckRecord ReadDisconnSynAck(const ServerBuffer& b) {
  return DisconnSynAckRecord{GetI32(b.data() + kSequenceOffset)};
}

ErrRecord ReadErr(const ServerBuffer& b) {
  ErrRecord r;
  CopyOut(b.data() + kErrTextOffset, r.text);
  return r;
}

InfoRecord ReadInfo(const ServerBuffer& b) {
  InfoRecord r;
  // Read as a signed byte, so 0xFF gives -1.
  r.kind = static_cast<std::int8_t>(b[kInfoKindOffset]);
  CopyOut(b.data() + kInfoTextOffset, r.text);
  return r;
}

Info7Record ReadInfo7(const ServerBuffer& b) {
  Info7Record r;
  r.kind = static_cast<std::int8_t>(b[kInfoKindOffset]);
  r.sendTime = GetI32(b.data() + kInfo7SendTimeOffset);
  r.delay = static_cast<std::int8_t>(b[kInfo7DelayOffset]);
  CopyOut(b.data() + kInfo7TextOffset, r.text);
  return r;
}

// ---- Server side ----------------------------------------------------------

ClientHeader ReadClientHeader(std::span<const std::uint8_t> datagram) {
  ClientHeader h;
  // wellFormed is only informative: the version and login below are still read from shorter or
  // malformed datagrams when enough bytes exist.
  h.wellFormed = datagram.size() == kClientDatagramSize &&
                 std::memcmp(datagram.data() + kMagicOffset, kMagic, sizeof kMagic) == 0;
  if (datagram.size() > kVersionOffset) h.version = datagram[kVersionOffset];
  if (datagram.size() >= kLoginOffset + kCredentialSize) {
    std::memcpy(h.login.data(), datagram.data() + kLoginOffset, kCredentialSize);
    // Deciphered in place after the copy; the datagram itself is untouched.
    LoginCipher().DecipherWireBlocks(h.login);
  }
  return h;
}

ClientBody ReadClientBody(std::span<const std::uint8_t> datagram, const CredentialField& password) {
  ClientBody body;
  // A datagram shorter than 64 bytes gives a default body: length 0, no kind, sequence 0.
  if (datagram.size() < kClientDatagramSize) return body;
  std::array<std::uint8_t, kBodySize> b{};
  std::memcpy(b.data(), datagram.data() + kBodyOffset, kBodySize);
  PasswordCipher(password).DecipherWireBlocks(b);
  body.length = GetI32(b.data() + (kBodyLengthOffset - kBodyOffset));
  CopyOut(b.data() + (kBodyKindOffset - kBodyOffset), body.kindName);
  body.kind = LookupKind(std::span(b).subspan(kBodyKindOffset - kBodyOffset, kRecordKindField));
  // For CONN_SYN and DISCONN_SYN these four bytes are the login's head, read as an int32.
  body.sequence = GetI32(b.data() + (kBodyTailOffset - kBodyOffset));
  return body;
}

std::size_t BuildConnSynAck(const ConnSynAckRecord& r, const CredentialField& password, ServerBuffer& out) {
  // BeginRecord must come first because it zeroes the buffer; SealRecord must come last so that
  // every field is enciphered.
  const std::size_t len = BeginRecord(out, PacketKind::ConnSynAck, kConnSynAckSize);
  PutI32(out.data() + kSequenceOffset, r.sequence);
  PutI32(out.data() + kAliveTimeoutOffset, r.aliveTimeout);
  PutI32(out.data() + kHandshakeTimeoutOffset, r.handshakeTimeout);
  for (std::size_t i = 0; i < kDirCount; ++i)
    CopyIn(out.data() + kDirNamesOffset + kDirNameSize * i, r.names[i]);
  return SealRecord(out, len, password);
}

std::size_t BuildAliveSyn(const AliveSynRecord& r, const CredentialField& password, ServerBuffer& out) {
  const std::size_t len = BeginRecord(out, PacketKind::AliveSyn, kAliveSynSize);
  PutI32(out.data() + kSequenceOffset, r.sequence);
  WriteStatRecord(r.stat, std::span(out).subspan<kStatOffset, kStatRecordSize>());
  return SealRecord(out, len, password);
}

std::size_t BuildDisconnSynAck(const DisconnSynAckRecord& r, const CredentialField& password,
                               ServerBuffer& out) {
  const std::size_t len = BeginRecord(out, PacketKind::DisconnSynAck, kDisconnSynAckSize);
  PutI32(out.data() + kSequenceOffset, r.sequence);
  return SealRecord(out, len, password);
}

std::size_t BuildFin(const CredentialField& password, ServerBuffer& out) {
  // Length and kind name only: 20 bytes rounded to 24, with four zero padding bytes.
  const std::size_t len = BeginRecord(out, PacketKind::Fin, kFinSize);
  return SealRecord(out, len, password);
}

std::size_t BuildErr(std::string_view koiText, const CredentialField& password, ServerBuffer& out) {
  const std::size_t len = BeginRecord(out, PacketKind::Err, kErrSize);
  PutErrText(out, koiText);
  return SealRecord(out, len, password);
}

std::size_t BuildPlainErr(std::string_view koiText, ServerBuffer& out) {
  // The same ERR layout as BuildErr but left plain, so ReadServerDatagram finds "ERR" at 4 without
  // deciphering.
  const std::size_t len = BeginRecord(out, PacketKind::Err, kErrSize);
  PutErrText(out, koiText);
  return len;
}

std::size_t BuildPlainUpdate(ServerBuffer& out) {
  out.fill(0);
  // 24 is already a multiple of 8, so no rounding is needed.
  PutI32(out.data() + kRecordLengthOffset, static_cast<std::int32_t>(kUpdateSize));
  // "UPDATE" is not in the kind table, so it is written directly, followed by the zeros from fill.
  std::memcpy(out.data() + kRecordKindOffset, "UPDATE", 6);
  return kUpdateSize;
}

std::size_t BuildInfo(const InfoRecord& r, const CredentialField& password, ServerBuffer& out) {
  const std::size_t len = BeginRecord(out, PacketKind::Info, kInfoSize);
  out[kInfoKindOffset] = static_cast<std::uint8_t>(r.kind);
  CopyIn(out.data() + kInfoTextOffset, r.text);
  return SealRecord(out, len, password);
}

std::size_t BuildInfo7(const Info7Record& r, const CredentialField& password, ServerBuffer& out) {
  const std::size_t len = BeginRecord(out, PacketKind::Info7, kInfo7Size);
  // The same kind byte at 20 as INFO; INFO_7 adds the send time at 24 and the delay byte at 28.
  out[kInfoKindOffset] = static_cast<std::uint8_t>(r.kind);
  PutI32(out.data() + kInfo7SendTimeOffset, r.sendTime);
  out[kInfo7DelayOffset] = static_cast<std::uint8_t>(r.delay);
  CopyIn(out.data() + kInfo7TextOffset, r.text);
  return SealRecord(out, len, password);
}

}  // namespace zv::protocol
