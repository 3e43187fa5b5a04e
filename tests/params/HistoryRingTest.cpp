// The single-producer single-consumer ring of key-level points, run by real threads.

#include "engine/ExchangeRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace vesk::test
{
namespace
{

// Index starts: the beginning, and just below the 32-bit wrap so the run crosses it.
constexpr uint32_t startIndices[] { 0u, 0xFFFFFF00u };

// Equal indices make an empty ring whatever their value, so both stores must take the same one.
std::unique_ptr<HistoryRing> ringStartingAt (uint32_t index)
{
    auto ring = std::make_unique<HistoryRing>();
    ring->writeIndex.store (index);
    ring->readIndex.store (index);
    return ring;
}

TEST (HistoryRing, ThreadsPassEveryPointOnceInOrder)
{
    // Integers up to 2^24 are exact in float, so each point carries its sequence number.
    constexpr uint32_t points = 1u << 20;

    for (const uint32_t start : startIndices)
    {
        SCOPED_TRACE (start);
        auto ring = ringStartingAt (start);
        std::atomic<uint32_t> fullWaits { 0 };

        std::thread producer ([&ring, &fullWaits] {
            // The loop steps on only after an accepted push, so a full ring makes the producer
            // offer the same point again and no sequence number is skipped.
            for (uint32_t i = 0; i < points;)
            {
                if (ring->push (static_cast<float> (i)))
                    ++i;
                else
                {
                    fullWaits.fetch_add (1, std::memory_order_relaxed);
                    std::this_thread::yield();
                }
            }
        });

        uint32_t received = 0, outOfOrder = 0;
        float firstBad = -1.0f;
        while (received < points)
        {
            float value = 0.0f;
            if (! ring->pop (value))
            {
                std::this_thread::yield();
                continue;
            }
            // The count rises on a mismatch only, and its old value is tested, so firstBad keeps
            // the first wrong point.
            if (value != static_cast<float> (received) && outOfOrder++ == 0)
                firstBad = value;
            ++received;
        }
        // Joined before the checks: destroying a joinable std::thread ends the process, and the
        // indices are final once the producer has returned.
        producer.join();

        EXPECT_EQ (outOfOrder, 0u) << "first unexpected point " << firstBad;
        EXPECT_EQ (ring->size(), 0u);
        // Unsigned subtraction undoes the wrap: from 0xFFFFFF00, 2^20 pushes leave the index at
        // 0x000FFF00, and the difference is again 0x00100000.
        EXPECT_EQ (ring->writeIndex.load() - start, points);
        EXPECT_EQ (ring->readIndex.load() - start, points);
        float leftover = 0.0f;
        EXPECT_FALSE (ring->pop (leftover));
    }
}

TEST (HistoryRing, FullRingDropsNewPointsInsteadOfOverwriting)
{
    for (const uint32_t start : startIndices)
    {
        SCOPED_TRACE (start);
        auto ring = ringStartingAt (start);

        // Every slot must take a point; a ring that keeps one slot free to tell full from empty
        // would fail here.
        for (uint32_t i = 0; i < HistoryRing::capacity; ++i)
            ASSERT_TRUE (ring->push (static_cast<float> (i)));
        // No accepted point is -1, so a rejected push that still wrote to a slot would show in the
        // pops below.
        for (int extra = 0; extra < 10; ++extra)
            EXPECT_FALSE (ring->push (-1.0f));
        EXPECT_EQ (ring->size(), HistoryRing::capacity);

        // One slot freed: exactly one more point fits, and it comes out last.
        float value = 0.0f;
        ASSERT_TRUE (ring->pop (value));
        EXPECT_EQ (value, 0.0f);
        EXPECT_TRUE (ring->push (1000.0f));
        EXPECT_FALSE (ring->push (-1.0f));

        // Point 0 is already out, so the old points run from 1 to capacity - 1, then the late
        // 1000.
        for (uint32_t i = 1; i < HistoryRing::capacity; ++i)
        {
            ASSERT_TRUE (ring->pop (value));
            EXPECT_EQ (value, static_cast<float> (i));
        }
        ASSERT_TRUE (ring->pop (value));
        EXPECT_EQ (value, 1000.0f);
        EXPECT_FALSE (ring->pop (value));
        EXPECT_EQ (ring->size(), 0u);
    }
}

} // namespace
} // namespace vesk::test
