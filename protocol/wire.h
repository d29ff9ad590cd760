// Wire format of the conversation with the access server: the 64-byte client
// datagram, the server records, and their little-endian field layouts.
// Records are read and written field by field at their offsets; a buffer is
// never cast to a struct. Standard C++ only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/blowfish.h"

namespace zv::protocol {

inline constexpr std::size_t kClientDatagramSize = 64;
inline constexpr std::size_t kServerBufferSize = 512;
inline constexpr std::uint8_t kProtocolVersion = 7;
inline constexpr std::size_t kTextFieldSize = 235;  // kept message / error texts
inline constexpr std::size_t kDirCount = 10;
inline constexpr std::size_t kDirNameSize = 16;
inline constexpr std::size_t kCredentialSize = 32;  // login and password fields

// Index in the kind-name table is the kind number.
enum class PacketKind : int {
  ConnSyn = 0,
  ConnSynAck = 1,
  ConnAck = 2,
  AliveSyn = 3,
  AliveAck = 4,
  DisconnSyn = 5,
  DisconnSynAck = 6,
  DisconnAck = 7,
  Fin = 8,
  Err = 9,
  Info = 10,
  Info7 = 11,
};
inline constexpr int kKindCount = 12;

// "CONN_SYN", "CONN_SYN_ACK", ... for kinds 0..11; nullptr otherwise.
const char* KindName(PacketKind kind);

// Record sizes (bytes from the start of the deciphered server datagram).
inline constexpr std::size_t kConnSynAckSize = 192;
inline constexpr std::size_t kAliveSynSize = 368;
inline constexpr std::size_t kDisconnSynAckSize = 24;
inline constexpr std::size_t kErrSize = 256;
inline constexpr std::size_t kInfoSize = 256;
inline constexpr std::size_t kInfo7Size = 268;
inline constexpr std::size_t kStatRecordSize = 344;

using CredentialField = std::array<std::uint8_t, kCredentialSize>;
using DirNameField = std::array<char, kDirNameSize>;
using DirNames = std::array<DirNameField, kDirCount>;
using ClientDatagram = std::array<std::uint8_t, kClientDatagramSize>;
using ServerBuffer = std::array<std::uint8_t, kServerBufferSize>;

// Copies at most 32 bytes of text into a zero-filled field (a NUL inside
// `text` ends the text).
CredentialField MakeCredentialField(std::string_view text);

// The fixed login key: "kq4Tmaw" followed by 25 NUL bytes.
CredentialField LoginKey();
// Cipher set up under the login key (built once, shared, read-only).
const Blowfish& LoginCipher();
// Cipher set up under a 32-byte password field (the password key).
Blowfish PasswordCipher(const CredentialField& password);

// Kind number of the kind name held in `name`: compared with the twelve
// table entries in index order as text, over at most name.size() bytes
// (20 for server records), stopping at a NUL; nullopt when none is equal.
std::optional<PacketKind> LookupKind(std::span<const std::uint8_t> name);

// Statistics carried by ALIVE_SYN (344 bytes on the wire).
struct StatRecord {
  std::array<std::int64_t, kDirCount> monthUp{};
  std::array<std::int64_t, kDirCount> monthDown{};
  std::array<std::int64_t, kDirCount> sessionUp{};
  std::array<std::int64_t, kDirCount> sessionDown{};
  std::int64_t cash = 0;                 // thousandths of the currency unit
  std::array<char, 16> freeMb{};         // text, NUL-padded, not always terminated
  friend bool operator==(const StatRecord&, const StatRecord&) = default;
};

StatRecord ReadStatRecord(std::span<const std::uint8_t, kStatRecordSize> bytes);
void WriteStatRecord(const StatRecord& rec, std::span<std::uint8_t, kStatRecordSize> out);

struct ConnSynAckRecord {
  std::int32_t sequence = 0;
  std::int32_t aliveTimeout = 0;
  std::int32_t handshakeTimeout = 0;
  DirNames names{};  // KOI8-U
};
struct AliveSynRecord {
  std::int32_t sequence = 0;
  StatRecord stat;
};
struct DisconnSynAckRecord {
  std::int32_t sequence = 0;
};
struct ErrRecord {
  std::array<char, kTextFieldSize> text{};  // KOI8-U, first 235 bytes of the field at 20
};
struct InfoRecord {
  std::int8_t kind = 0;
  std::array<char, kTextFieldSize> text{};
};
struct Info7Record {
  std::int8_t kind = 0;
  std::int32_t sendTime = 0;
  std::int8_t delay = 0;
  std::array<char, 239> text{};
};

// Builds the 64-byte client datagram for ConnSyn, ConnAck, AliveAck,
// DisconnSyn or DisconnAck. `sequence` is the value written at offset 60 for
// the acknowledgements (the caller passes the server's sequence + 1).
// Any other kind is laid out like an acknowledgement.
ClientDatagram BuildClientDatagram(PacketKind kind, const CredentialField& login,
                                   const CredentialField& password, std::int32_t sequence);
// The same with the password key already set up.
ClientDatagram BuildClientDatagram(PacketKind kind, const CredentialField& login,
                                   const Blowfish& passwordCipher, std::int32_t sequence);

// Result of reading one server datagram.
struct ServerReading {
  enum class Outcome { Nothing, Record, WrongPassword };
  Outcome outcome = Outcome::Nothing;
  PacketKind kind = PacketKind::ConnSyn;  // valid when outcome == Record
  ServerBuffer buffer{};                  // the deciphered (or plain) 512-byte buffer
};

// Reads `datagram` (the bytes actually received) as the client does:
// a datagram longer than 512 bytes is Nothing; plain "ERR" / "UPDATE";
// otherwise the whole zero-filled 512-byte buffer is deciphered under the
// password key and the kind looked up.
ServerReading ReadServerDatagram(std::span<const std::uint8_t> datagram,
                                 const CredentialField& password);
// The same with the password key already set up.
ServerReading ReadServerDatagram(std::span<const std::uint8_t> datagram,
                                 const Blowfish& passwordCipher);

// The client's own refusal text "Неверный логин или пароль" in Windows-1251,
// NUL-terminated.
extern const char kWrongPasswordText[];
// The ERR record that stands for the wrong-password outcome: the refusal text
// converted to KOI8-U, as a server error text would arrive.
ErrRecord WrongPasswordRecord();

// Field readers over a ServerReading buffer.
ConnSynAckRecord ReadConnSynAck(const ServerBuffer& b);
AliveSynRecord ReadAliveSyn(const ServerBuffer& b);
DisconnSynAckRecord ReadDisconnSynAck(const ServerBuffer& b);
ErrRecord ReadErr(const ServerBuffer& b);
InfoRecord ReadInfo(const ServerBuffer& b);
Info7Record ReadInfo7(const ServerBuffer& b);

// ---- Server side (used by the access server and by tests) ----------------

// A client datagram as the server sees it after deciphering the login.
struct ClientHeader {
  bool wellFormed = false;   // 64 bytes and "00100\0" at offset 0
  std::uint8_t version = 0;  // byte 7
  CredentialField login{};   // deciphered under the login key
};
ClientHeader ReadClientHeader(std::span<const std::uint8_t> datagram);

// The body (bytes 40..63) deciphered under `password`.
struct ClientBody {
  std::int32_t length = 0;
  std::array<char, 16> kindName{};
  std::optional<PacketKind> kind;  // the kind whose name matches, if any
  std::int32_t sequence = 0;       // int32 at 60 (acknowledgements)
};
ClientBody ReadClientBody(std::span<const std::uint8_t> datagram, const CredentialField& password);

// Server datagram builders: the record laid out and enciphered under
// `password` (length rounded up to a multiple of 8 bytes).
std::size_t BuildConnSynAck(const ConnSynAckRecord& r, const CredentialField& password, ServerBuffer& out);
std::size_t BuildAliveSyn(const AliveSynRecord& r, const CredentialField& password, ServerBuffer& out);
std::size_t BuildDisconnSynAck(const DisconnSynAckRecord& r, const CredentialField& password, ServerBuffer& out);
std::size_t BuildFin(const CredentialField& password, ServerBuffer& out);
std::size_t BuildErr(std::string_view koiText, const CredentialField& password, ServerBuffer& out);
std::size_t BuildPlainErr(std::string_view koiText, ServerBuffer& out);  // unenciphered "ERR"
std::size_t BuildPlainUpdate(ServerBuffer& out);  // unenciphered "UPDATE"
std::size_t BuildInfo(const InfoRecord& r, const CredentialField& password, ServerBuffer& out);
std::size_t BuildInfo7(const Info7Record& r, const CredentialField& password, ServerBuffer& out);

}  // namespace zv::protocol
