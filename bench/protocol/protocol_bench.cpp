// Our Blowfish, the client datagram build and the server datagram read.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "bench/protocol/bench_data.h"
#include "protocol/blowfish.h"
#include "protocol/wire.h"

namespace {

using zv::protocol::Blowfish;

void BM_KeySetup_Ours(benchmark::State& state) {
  Blowfish bf;
  for (auto _ : state) {
    bf.SetKey(zv::bench::kKey32);
    benchmark::DoNotOptimize(bf);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KeySetup_Ours);

// One block, chained: each output is the next input.
void BM_EncryptWords_Ours(benchmark::State& state) {
  const Blowfish bf(zv::bench::kKey32);
  std::uint32_t l = zv::bench::kLeft, r = zv::bench::kRight;
  for (auto _ : state) {
    bf.EncryptWords(l, r);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EncryptWords_Ours);

// One 8-byte block in textbook byte order.
void BM_EncryptBlockBytes_Ours(benchmark::State& state) {
  const Blowfish bf(zv::bench::kKey32);
  std::array<std::uint8_t, 8> block{1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    bf.EncryptBlock(block);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_EncryptBlockBytes_Ours);

// One 8-byte block in wire byte order (little-endian halves).
void BM_EncipherWire_Ours(benchmark::State& state) {
  const Blowfish bf(zv::bench::kKey32);
  std::array<std::uint8_t, 8> block{1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    bf.EncipherWire(block);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_EncipherWire_Ours);

const auto kLogin = zv::protocol::MakeCredentialField("subscriber");
const auto kPassword = zv::protocol::MakeCredentialField("bench-password!");

// As the engine builds it: the password key already set up.
void BM_ClientDatagramBuild(benchmark::State& state) {
  const Blowfish pw = zv::protocol::PasswordCipher(kPassword);
  std::int32_t seq = 0;
  for (auto _ : state) {
    auto d = zv::protocol::BuildClientDatagram(zv::protocol::PacketKind::AliveAck, kLogin, pw, ++seq);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_ClientDatagramBuild);

// With the password key set up for every datagram.
void BM_ClientDatagramBuildWithKeySetup(benchmark::State& state) {
  std::int32_t seq = 0;
  for (auto _ : state) {
    auto d = zv::protocol::BuildClientDatagram(zv::protocol::PacketKind::AliveAck, kLogin, kPassword, ++seq);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_ClientDatagramBuildWithKeySetup);

std::array<std::uint8_t, 512> FullServerDatagram() {
  zv::protocol::AliveSynRecord rec;
  rec.sequence = 41;
  rec.stat.cash = 123456;
  zv::protocol::ServerBuffer b{};
  zv::protocol::BuildAliveSyn(rec, kPassword, b);
  // Fill the rest too, so that the datagram is a full 512 bytes.
  for (std::size_t i = 368; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// A 512-byte ALIVE_SYN read as the engine reads it (key already set up),
// including the record's fields.
void BM_ServerDatagramRead512(benchmark::State& state) {
  const auto d = FullServerDatagram();
  const Blowfish pw = zv::protocol::PasswordCipher(kPassword);
  for (auto _ : state) {
    const auto r = zv::protocol::ReadServerDatagram(d, pw);
    auto rec = zv::protocol::ReadAliveSyn(r.buffer);
    benchmark::DoNotOptimize(rec);
  }
}
BENCHMARK(BM_ServerDatagramRead512);

// The same with the password key set up for the datagram.
void BM_ServerDatagramRead512WithKeySetup(benchmark::State& state) {
  const auto d = FullServerDatagram();
  for (auto _ : state) {
    const auto r = zv::protocol::ReadServerDatagram(d, kPassword);
    auto rec = zv::protocol::ReadAliveSyn(r.buffer);
    benchmark::DoNotOptimize(rec);
  }
}
BENCHMARK(BM_ServerDatagramRead512WithKeySetup);

}  // namespace
