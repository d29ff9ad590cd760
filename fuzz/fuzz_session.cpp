// Drives the session engine from a sequence of operations: datagrams (raw or
// well-formed records under the client's password), clock jumps, user
// requests, Rebind and turns. Checks the engine's invariants after each turn.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <netinet/in.h>

#include "fuzz/fuzz_input.h"
#include "protocol/auth_client.h"
#include "protocol/wire.h"
#include "tests/protocol/fake_net.h"

using namespace zv::protocol;
using zv::protocol::test::FakeClock;
using zv::protocol::test::FakeNet;

namespace {

// Aborting turns a broken invariant into a crash that the fuzzer records together with the input
// that caused it.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Builds one server record under `pw` from input: a kind byte mod 9 (so kinds 0 to 8, with 8
// taking the default), three 32-bit values and a text of up to 40 characters. It returns the first
// n bytes of the buffer. All fields are read before the switch, so every kind consumes them in the
// same order.
std::vector<std::uint8_t> Built(zv::fuzz::Input& in, const CredentialField& pw) {
  ServerBuffer b{};
  std::size_t n = 0;
  const std::uint8_t kind = in.Byte() % 9;
  const std::int32_t seq = in.I32();
  const std::int32_t a = in.I32();
  const std::int32_t c = in.I32();
  const std::string text = in.Text(40);
  switch (kind) {
    case 0: {
      ConnSynAckRecord r{seq, a, c, {}};
      // Bounded by kDirNameSize, so a 40-character text still fits the first name.
      std::memcpy(r.names[0].data(), text.data(), std::min(text.size(), kDirNameSize));
      n = BuildConnSynAck(r, pw, b);
      break;
    }
    case 1: {
      AliveSynRecord r{seq, {}};
      r.stat.cash = a;
      // Casting to size_t before the modulo keeps the index inside kDirCount even for negative c;
      // for example, -1 becomes SIZE_MAX and then SIZE_MAX % kDirCount.
      r.stat.monthDown[static_cast<std::size_t>(c) % kDirCount] = seq;
      n = BuildAliveSyn(r, pw, b);
      break;
    }
    case 2: n = BuildDisconnSynAck({seq}, pw, b); break;
    case 3: n = BuildFin(pw, b); break;
    case 4: n = BuildErr(text, pw, b); break;
    case 5: n = BuildPlainErr(text, b); break;
    case 6: {
      InfoRecord r{static_cast<std::int8_t>(a), {}};
      std::memcpy(r.text.data(), text.data(), text.size());
      n = BuildInfo(r, pw, b);
      break;
    }
    case 7: {
      Info7Record r{static_cast<std::int8_t>(a), seq, static_cast<std::int8_t>(c), {}};
      std::memcpy(r.text.data(), text.data(), text.size());
      n = BuildInfo7(r, pw, b);
      break;
    }
    default: n = BuildPlainUpdate(b); break;
  }
  // Optionally cut short, so records' tails come from deciphered zeros.
  const std::size_t cut = in.Byte();
  // A cut of 0, or one of n or more, keeps the whole record; otherwise the cut is the new length,
  // e.g. n = 100 and cut = 30 keeps 30 bytes.
  if (cut != 0 && cut < n) n = cut;
  return std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<long>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::fuzz::Input in(data, size);
  // The starting tick comes from the input, so a run can start near the 32-bit wrap of the
  // counter.
  auto clock = std::make_shared<FakeClock>(in.U32());
  FakeNet net;
  AuthClient::Options o;
  o.clock = clock;
  o.socketFactory = net.Factory();
  // With the worker off, the engine advances only through the RunTurn calls in the loop below.
  o.startWorker = false;
  AuthClient client(htonl(INADDR_LOOPBACK), 5000, o);
  std::string password = "pw";
  client.SetLogin("fuzz");
  client.SetPassword(password);
  // Each callback checks the range of what the engine reports to the user.
  client.SetStateCallback([&](int connected) { Check(connected == 0 || connected == 1); });
  client.SetMessageCallback([](const char* text, int kind, int, std::int32_t) {
    Check(std::strlen(text) <= 239);
    Check(kind >= -128 && kind <= 127);
  });
  client.SetDirNamesCallback([](const DirNames&, int convert) { Check(convert == 1); });

  int turns = 0;
  // Only case 0 counts toward the 2000-turn limit; every other operation is bounded by the input
  // running out.
  while (!in.empty() && turns < 2000) {
    switch (in.Byte() % 10) {
      case 0:
        client.RunTurn();
        ++turns;
        break;
      case 1: {
        const std::size_t len = in.U32() % 600;
        const auto b = in.Bytes(len);
        net.Push(std::vector<std::uint8_t>(b.begin(), b.end()));
        break;
      }
      // Uses the current password, which case 8 may have replaced, so built records track what the
      // client was last given.
      case 2: net.Push(Built(in, MakeCredentialField(password))); break;
      case 3: clock->Advance(in.U32()); break;
      case 4: client.RequestConnect(); break;
      case 5: client.RequestDisconnect(); break;
      case 6: client.SetReconnect((in.Byte() & 1) != 0); break;
      case 7:
        // The next bind either fails or succeeds, as the input chooses, before Rebind tries it.
        net.FailNextBinds((in.Byte() & 1) != 0);
        client.Rebind();
        break;
      case 8:
        password = in.Text(40);
        client.SetPassword(password);
        break;
      default: {
        (void)client.TakeEvent();
        char text[255];
        client.GetErrorText(text, sizeof text);
        // The error text must come back NUL-terminated within the 255-byte buffer.
        Check(std::memchr(text, 0, sizeof text) != nullptr);
        (void)client.GetStat();
        break;
      }
    }
    // The state must lie in 1..5 after every operation, not only after turns.
    const int s = static_cast<int>(client.GetState());
    Check(s >= 1 && s <= 5);
    // Every datagram the client sent since the last check must have the fixed client size and a
    // well-formed header.
    for (const auto& d : net.TakeSent()) {
      Check(d.size() == kClientDatagramSize);
      Check(ReadClientHeader(d).wellFormed);
    }
  }
  client.Close();
  return 0;
}
