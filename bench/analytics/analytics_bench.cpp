// What reporting an analytics event costs the game: building its JSON body and
// signing it (HMAC-SHA256, base64) as the event is queued, beside a bare
// OpenSSL HMAC of the same bodies.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "analytics/analytics.h"
#include "core/system.h"
#include "tests/support/loopbackcollector.h"

using namespace Orvane;

namespace
{
    constexpr int EventsPerRound = 10000;
    const char* const SecretKey = "16813a12f718bc5c620f56944e1abc3ea13ccbac";

    std::vector<std::string> EventIds()
    {
        std::vector<std::string> ids;
        ids.reserve(EventsPerRound);
        for (int i = 0; i < EventsPerRound; ++i) ids.push_back("level:" + std::to_string(i) + ":start");
        return ids;
    }

    void PerEvent(benchmark::State& state)
    {
        state.SetItemsProcessed(int64_t(state.iterations()) * EventsPerRound);
        state.counters["per_event"] = benchmark::Counter(double(state.iterations()) * EventsPerRound,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// The real path: an open session against a collector on the loopback, each
// report built, signed and queued. The queue is sent between rounds, untimed.
static void BM_QueueAndSignEvents(benchmark::State& state)
{
    LoopbackCollector collector;
    if (!collector.Start())
    {
        state.SkipWithError("no loopback port");
        return;
    }
    System::SetProperty("analyticshost", collector.BaseURL());
    System::SetProperty("userid", "bench-user");
    Analytics::SetKeys("benchgame", SecretKey);
    std::vector<std::string> ids = EventIds();
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!Analytics::Enable())
        {
            state.SkipWithError("the collector refused the session");
            break;
        }
        state.ResumeTiming();
        for (const std::string& id : ids) benchmark::DoNotOptimize(Analytics::SendGenericEvent(id, 1.5f));
        state.PauseTiming();
        Analytics::Disable();
        state.ResumeTiming();
    }
    PerEvent(state);
    System::SetProperty("analyticshost", "");
    System::SetProperty("userid", "");
}
BENCHMARK(BM_QueueAndSignEvents)->Iterations(3)->Unit(benchmark::kMillisecond);

// The bodies those events have, signed with nothing else around it.
static void BM_BareHmacOfTheBodies(benchmark::State& state)
{
    Analytics::SetKeys("benchgame", SecretKey);
    System::SetProperty("userid", "bench-user");
    std::vector<std::string> bodies;
    for (const std::string& id : EventIds())
        bodies.push_back(Analytics::BuildEvent("design", "\"event_id\": \"" + id + "\", \"value\": 1.5").body);
    const std::string key = SecretKey;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state)
    {
        for (const std::string& body : bodies)
        {
            HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(body.data()),
                 body.size(), digest, &length);
            benchmark::DoNotOptimize(digest);
        }
    }
    PerEvent(state);
    System::SetProperty("userid", "");
}
BENCHMARK(BM_BareHmacOfTheBodies)->Unit(benchmark::kMillisecond);
