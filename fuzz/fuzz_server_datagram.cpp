// Fuzzes the reading of untrusted datagrams: the client's server-datagram
// reader with every record reader, and the access server's client-datagram
// readers. Input: one byte of password length, the password, the datagram.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "protocol/koi.h"
#include "protocol/wire.h"

using namespace zv::protocol;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::fuzz::Input in(data, size);
  const std::string password = in.Text(40);
  const auto datagram = in.Bytes(in.left());
  const CredentialField pw = MakeCredentialField(password);

  const ServerReading r = ReadServerDatagram(datagram, PasswordCipher(pw));
  if (datagram.size() > kServerBufferSize) Check(r.outcome == ServerReading::Outcome::Nothing);

  if (r.outcome == ServerReading::Outcome::Record) {
    switch (r.kind) {
      case PacketKind::ConnSynAck: {
        const auto rec = ReadConnSynAck(r.buffer);
        for (const auto& name : rec.names) {
          char win[kDirNameSize];
          KoiToWin(win, name.data(), sizeof win);
        }
        break;
      }
      case PacketKind::AliveSyn: {
        const auto rec = ReadAliveSyn(r.buffer);
        std::array<std::uint8_t, kStatRecordSize> out{};
        WriteStatRecord(rec.stat, out);
        Check(std::memcmp(out.data(), r.buffer.data() + 24, out.size()) == 0);
        break;
      }
      case PacketKind::DisconnSynAck:
        (void)ReadDisconnSynAck(r.buffer);
        break;
      case PacketKind::Fin:
        break;
      case PacketKind::Err: {
        const auto rec = ReadErr(r.buffer);
        char win[kTextFieldSize];
        KoiToWin(win, rec.text.data(), sizeof win);
        break;
      }
      case PacketKind::Info:
        (void)ReadInfo(r.buffer);
        break;
      case PacketKind::Info7:
        (void)ReadInfo7(r.buffer);
        break;
      default:
        Check(false);  // the client's own kinds are never a record
    }
  }

  // The access server's side reads the same kind of untrusted bytes.
  const auto header = ReadClientHeader(datagram);
  const auto body = ReadClientBody(datagram, pw);
  if (header.wellFormed) Check(datagram.size() == kClientDatagramSize);
  (void)body;
  return 0;
}
