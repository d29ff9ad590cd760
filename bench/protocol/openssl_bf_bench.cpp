// OpenSSL's Blowfish as the reference for our key setup and block encipher.
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include "bench/protocol/bench_data.h"

namespace {

void BM_KeySetup_OpenSSL(benchmark::State& state) {
  BF_KEY key;
  for (auto _ : state) {
    BF_set_key(&key, static_cast<int>(zv::bench::kKey32.size()), zv::bench::kKey32.data());
    benchmark::DoNotOptimize(key);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KeySetup_OpenSSL);

// One block, chained: each output is the next input.
void BM_EncryptWords_OpenSSL(benchmark::State& state) {
  BF_KEY key;
  BF_set_key(&key, static_cast<int>(zv::bench::kKey32.size()), zv::bench::kKey32.data());
  BF_LONG data[2] = {zv::bench::kLeft, zv::bench::kRight};
  for (auto _ : state) {
    BF_encrypt(data, &key);
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_EncryptWords_OpenSSL);

// One 8-byte block in textbook byte order.
void BM_EncryptBlockBytes_OpenSSL(benchmark::State& state) {
  BF_KEY key;
  BF_set_key(&key, static_cast<int>(zv::bench::kKey32.size()), zv::bench::kKey32.data());
  unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    BF_ecb_encrypt(block, block, &key, BF_ENCRYPT);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_EncryptBlockBytes_OpenSSL);

}  // namespace
