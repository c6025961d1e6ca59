// Envelope encode and decode in each mode beside zlib's own compress and inflate of the same
// bytes, at 1 KiB, 64 KiB and 4 MiB of row-like data.
#include "CloudDbCrypt.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

using namespace Kestova::CloudDb;

namespace {

// Text and integers like a data payload of the interventions query: compressible, not trivial.
Bytes RowLike(std::size_t size) {
    // The list has twelve words, which is why the index below is taken modulo 12.
    static const char* kWords[] = {"Stampante", "guasta", "ufficio", "Rossi", "rete",    "server",
                                   "backup",    "Milano", "VPN",     "posta", "licenza", "PC"};
    Bytes out;
    out.reserve(size);
    // A fixed seed makes every run and every benchmark build the same bytes for a given size.
    unsigned seed = 12345;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        // Unsigned arithmetic wraps modulo 2^32. With seed 12345 the first step gives 3554416254;
        // its bits from 16 up are 54236, and 54236 % 12 = 8, so the first word is "VPN".
        const std::string w = kWords[(seed >> 16) % 12];
        out.insert(out.end(), w.begin(), w.end());
        // A pseudo-random byte after each word keeps the data from being pure text, so it
        // compresses, but not trivially.
        out.push_back(static_cast<std::uint8_t>(seed >> 8));
        out.push_back(' ');
    }
    // The last word usually runs past the target, so the buffer is cut back to exactly `size`
    // bytes.
    out.resize(size);
    return out;
}

// The mode number is cast straight to the encryption type. MinCompressSize is 2048, so the 1 KiB
// case sits below it and the other two sizes above it.
TCloudDbCrypt Crypt(int mode) {
    TCloudDbCrypt c("Zelvanni2026Key");
    c.EncryptionType = static_cast<TCloudDbTcpIpEncryptionType>(mode);
    c.MinCompressSize = 2048;
    return c;
}

// Nine cases: modes 1 to 3, each at 1024, 65536 and 4194304 bytes. range(0) is the mode and
// range(1) the size; mode 0 is not measured.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int mode = 1; mode <= 3; ++mode)
        for (long size : {1L << 10, 64L << 10, 4L << 20})
            b->Args({mode, size});
}

void BM_EnvelopeEncode(benchmark::State& state) {
    const auto crypt = Crypt(static_cast<int>(state.range(0)));
    const Bytes plain = RowLike(static_cast<std::size_t>(state.range(1)));
    std::size_t encoded = 0;
    for (auto _ : state) {
        const Bytes env = crypt.Encode(plain);
        encoded = env.size();
        benchmark::DoNotOptimize(env.data());
    }
    // Throughput counts plain bytes, not envelope bytes, so all modes are compared on the same
    // input.
    state.SetBytesProcessed(state.iterations() * state.range(1));
    // Input over output, taken from the last envelope. For example, 65536 bytes encoded to 16384
    // give 4.
    state.counters["ratio"] = static_cast<double>(plain.size()) / static_cast<double>(encoded);
}

void BM_EnvelopeDecode(benchmark::State& state) {
    const auto crypt = Crypt(static_cast<int>(state.range(0)));
    // The envelope is built once, outside the loop, so only Decode is timed.
    const Bytes env = crypt.Encode(RowLike(static_cast<std::size_t>(state.range(1))));
    for (auto _ : state)
        benchmark::DoNotOptimize(crypt.Decode(env));
    state.SetBytesProcessed(state.iterations() * state.range(1));
}

void BM_ZlibCompress(benchmark::State& state) {
    const Bytes plain = RowLike(static_cast<std::size_t>(state.range(0)));
    Bytes out(compressBound(static_cast<uLong>(plain.size())));
    uLongf len = 0;
    for (auto _ : state) {
        // compress overwrites len with the length it produced, so the buffer's full capacity is
        // put back before each call.
        len = static_cast<uLongf>(out.size());
        compress(out.data(), &len, plain.data(), static_cast<uLong>(plain.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["ratio"] = static_cast<double>(plain.size()) / static_cast<double>(len);
}

void BM_ZlibInflate(benchmark::State& state) {
    const Bytes plain = RowLike(static_cast<std::size_t>(state.range(0)));
    Bytes z(compressBound(static_cast<uLong>(plain.size())));
    uLongf zlen = static_cast<uLongf>(z.size());
    compress(z.data(), &zlen, plain.data(), static_cast<uLong>(plain.size()));
    for (auto _ : state) {
        // The output buffer is allocated inside the loop, so its allocation is part of the
        // measured time.
        Bytes out(plain.size());
        uLongf len = static_cast<uLongf>(out.size());
        uncompress(out.data(), &len, z.data(), zlen);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_EnvelopeEncode)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopeDecode)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
// The zlib yardsticks take only the size, at the same three sizes as the envelope cases.
BENCHMARK(BM_ZlibCompress)
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibInflate)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
