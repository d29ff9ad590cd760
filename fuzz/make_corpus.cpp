// Writes the starting inputs of the fuzz targets into fuzz/corpus/<target>/.
// Usage: zv_fuzz_make_corpus <corpus-dir>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/wire.h"

using namespace zv::protocol;
using Bytes = std::vector<std::uint8_t>;

namespace {

void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& b) {
  std::filesystem::create_directories(dir);
  std::ofstream f(dir / name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Writes the value little-endian, e.g. 7000 (0x1B58) becomes 58 1B 00 00.
void PutI32(Bytes& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// Password "pw" then the datagram.
Bytes ReaderSeed(const ServerBuffer& buf, std::size_t n) {
  // The leading 2 is the length of the "pw" that follows it.
  Bytes b{2, 'p', 'w'};
  b.insert(b.end(), buf.begin(), buf.begin() + static_cast<long>(n));
  return b;
}

// Session operation: push a built record (see fuzz_session.cpp).
void Record(Bytes& s, std::uint8_t kind, std::int32_t seq, std::int32_t a, std::int32_t c) {
  // Op byte 2 selects the built-record case of the session loop; kind then picks the record there
  // by kind % 9.
  s.push_back(2);
  s.push_back(kind);
  PutI32(s, seq);
  PutI32(s, a);
  PutI32(s, c);
  // A length byte of 4 followed by the four text bytes.
  s.push_back(4);
  s.insert(s.end(), {'t', 'e', 'x', 't'});
  s.push_back(0);  // no cut
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // The same password the session target starts with, so these records decipher there.
  const auto pw = MakeCredentialField("pw");
  const auto reader = root / "fuzz_server_datagram";
  // One buffer serves every seed: each Build fills it before ReaderSeed copies the first n bytes,
  // so each seed holds only its own record.
  ServerBuffer b{};
  Write(reader, "conn_syn_ack", ReaderSeed(b, BuildConnSynAck({41, 30, 10, {}}, pw, b)));
  AliveSynRecord alive{7, {}};
  alive.stat.cash = 123456;
  Write(reader, "alive_syn", ReaderSeed(b, BuildAliveSyn(alive, pw, b)));
  Write(reader, "disconn_syn_ack", ReaderSeed(b, BuildDisconnSynAck({9}, pw, b)));
  Write(reader, "fin", ReaderSeed(b, BuildFin(pw, b)));
  Write(reader, "err", ReaderSeed(b, BuildErr("refused", pw, b)));
  Write(reader, "plain_err", ReaderSeed(b, BuildPlainErr("refused", b)));
  Write(reader, "update", ReaderSeed(b, BuildPlainUpdate(b)));
  Write(reader, "info7", ReaderSeed(b, BuildInfo7({1, 1700000000, 5, {}}, pw, b)));
  // A client datagram fed to the server-datagram reader as a seed.
  const auto ack = BuildClientDatagram(PacketKind::AliveAck, MakeCredentialField("user"), pw, 8);
  {
    Bytes d{2, 'p', 'w'};
    d.insert(d.end(), ack.begin(), ack.end());
    Write(reader, "client_ack", d);
  }

  const auto session = root / "fuzz_session";
  Bytes s;
  PutI32(s, 1000000);              // start tick
  // Op 4 is RequestConnect and op 0 is a turn; the comments on the right name the record each turn
  // sends or handles.
  s.push_back(4);                  // RequestConnect
  s.push_back(0);                  // turn: CONN_SYN
  Record(s, 0, 41, 60, 5);         // CONN_SYN_ACK
  s.push_back(0);                  // turn: CONN_ACK
  Record(s, 1, 42, 5000, 1);       // ALIVE_SYN
  s.push_back(0);
  Record(s, 6, 0, 3, 0);           // INFO
  s.push_back(0);
  s.push_back(5);                  // RequestDisconnect
  s.push_back(0);
  Record(s, 2, 43, 0, 0);          // DISCONN_SYN_ACK
  s.push_back(0);
  Record(s, 3, 0, 0, 0);           // FIN
  s.push_back(0);
  Write(session, "whole_session", s);

  Bytes t;
  // -4096 is 0xFFFFF000, 4096 ms short of the 32-bit wrap, so the 7000 ms jump below carries the
  // tick past it.
  PutI32(t, -4096);                // the tick wraps during the run
  // Op 6 with the byte 1 turns reconnect on, since the loop tests only bit 0.
  t.push_back(6);                  // reconnect on
  t.push_back(1);
  t.push_back(4);
  t.push_back(0);
  t.push_back(3);                  // clock jump of 7 s
  PutI32(t, 7000);
  t.push_back(0);
  t.push_back(0);
  Record(t, 4, 0, 0, 0);           // ERR in SynSent
  t.push_back(0);
  // Op 9 falls to the default case: take an event, read the error text and the statistics.
  t.push_back(9);                  // take event and error text
  Write(session, "timeout_reconnect_err", t);
  return 0;
}
