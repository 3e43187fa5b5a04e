// processBlock must not touch the heap. This executable replaces the global operator new and
// delete (and, on glibc without a sanitizer, malloc and friends, which the framework's buffers
// use) with counting versions; they count only on the thread that switched counting on, and
// only while it is on.

#include "ProcessorTestSupport.h"

#include "params/ParameterIds.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <new>

// A sanitizer brings its own C allocator; replacing it underneath would break its bookkeeping.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VESK_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through these macros, while Clang is asked through __has_feature
// above. Either route leads to the same switch.
#define VESK_SANITIZED_ALLOCATOR 1
#endif
#if defined(__GLIBC__) && ! defined(VESK_SANITIZED_ALLOCATOR)
// __GLIBC__ is defined by the C library's own headers, so this test has to come after the
// includes.
#define VESK_COUNT_C_ALLOCATOR 1
#endif

#if VESK_COUNT_C_ALLOCATOR
// glibc's own entry points under their internal names. The replacements below must call these,
// because calling malloc from inside the replaced malloc would recurse without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);
#endif

namespace
{
// Per thread, so allocations by other threads neither count nor race. Both variables have constant
// initial values and need no set-up at run time, which matters because they are read inside
// malloc.
thread_local bool countingOnThisThread = false;
thread_local long heapCalls = 0;

// Runs inside the allocator itself, so it must not allocate, lock or throw.
inline void noteHeapCall() noexcept
{
    if (countingOnThisThread)
        ++heapCalls;
}

void* allocateOrThrow(std::size_t size)
{
    noteHeapCall();
    // operator new must return a distinct non-null pointer even for size 0, whereas malloc(0) may
    // return null. Asking for one byte keeps an empty request from looking like exhausted memory.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    noteHeapCall();
    const auto align = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    // posix_memalign accepts only powers of two that are multiples of the pointer size, so smaller
    // alignments are raised: with 8-byte pointers a request for 4 becomes 8. It reports failure
    // through its return value.
    if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size != 0 ? size : 1) != 0)
        throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept
{
    // Deleting null does no heap work, so it is not counted.
    if (p != nullptr)
        noteHeapCall();
    // Memory from malloc and from posix_memalign may both go to free, which is why one function
    // can serve all the delete forms below.
    std::free(p);
}
} // namespace

// The forms of new and delete are replaced as a set. If one were left out, memory could be taken
// from one allocator and returned to another, or pass uncounted.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms cannot share allocateOrThrow: they report failure by returning null, and
    // an exception leaving a noexcept function would end the program.
    noteHeapCall();
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    noteHeapCall();
    return std::malloc(size != 0 ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

#if VESK_COUNT_C_ALLOCATOR
// The C allocator, interposed so that malloc-based framework containers are seen as well. The
// operator new above goes through here too, so one call may be counted twice; only zero matters.
extern "C" void* malloc(size_t size)
{
    noteHeapCall();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    noteHeapCall();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size)
{
    noteHeapCall();
    return __libc_realloc(p, size);
}
extern "C" void* memalign(size_t alignment, size_t size)
{
    noteHeapCall();
    return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    noteHeapCall();
    *out = __libc_memalign(alignment, size);
    // The function gives its error as the result, and callers such as allocateAligned above test
    // for zero.
    return *out != nullptr ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    noteHeapCall();
    return __libc_memalign(alignment, size);
}
extern "C" void free(void* p)
{
    // The same rule as in release(): free(nullptr) does nothing and is no heap call.
    if (p != nullptr)
        noteHeapCall();
    __libc_free(p);
}
#endif

namespace vesk::testing
{
namespace
{

namespace id = params::id;
using Set = juce::AudioChannelSet;

/** Counts heap calls made on this thread while alive. */
struct HeapCallCounter
{
    // Starts from zero each time. Counters must not be nested on one thread: the inner one would
    // wipe the outer one's count, and its destructor would switch counting off for both.
    HeapCallCounter() noexcept
    {
        heapCalls = 0;
        countingOnThisThread = true;
    }
    ~HeapCallCounter() { countingOnThisThread = false; }
    long calls() const noexcept { return heapCalls; }
};

// A transport that plays at 128 BPM in 4/4. The test moves ppq forward itself between blocks, so
// the position read during a block stays constant.
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(128.0);
        info.setPpqPosition(ppq);
        // Four quarter notes to the bar, so the bar start is the last multiple of 4: a ppq of 9.5
        // gives 8.
        info.setPpqPositionOfLastBarStart(4.0 * std::floor(ppq / 4.0));
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }
    double ppq = 0.0;
};

// Guards the other tests here. They expect a count of zero, which a counter that was never linked
// in would deliver as well.
TEST(HeapCallCounter, SeesAllocationsMadeWhileCounting)
{
    long counted = 0;
    {
        HeapCallCounter counter;
        // One new and one delete make two calls. With the C allocator replaced too, each also
        // passes through malloc or free, so the check is for at least 2.
        auto* p = new int(3);
        delete p;
        counted = counter.calls();
    }
    EXPECT_GE(counted, 2) << "the counting allocator is not in use, so the other checks prove nothing";
    {
        HeapCallCounter counter;
        void* block = std::malloc(64);
        std::free(block);
        counted = counter.calls();
    }
#if VESK_COUNT_C_ALLOCATOR
    EXPECT_GE(counted, 2);
#endif
}

class ProcessorAllocation : public ProcessorFixture
{
};

TEST_F(ProcessorAllocation, ProcessBlockNeverTouchesTheHeap)
{
    struct Layout
    {
        const char* name;
        Set main, sidechain;
    };
    const Layout layouts[] = {
        { "mono", Set::mono(), Set::disabled() },
        { "stereo", Set::stereo(), Set::disabled() },
        { "mono with mono key", Set::mono(), Set::mono() },
        { "mono with stereo key", Set::mono(), Set::stereo() },
        { "stereo with mono key", Set::stereo(), Set::mono() },
        { "stereo with stereo key", Set::stereo(), Set::stereo() },
    };
    // Taken in rotation, so over 40 rounds each size occurs eight times and the size differs from
    // one block to the next.
    const int blockSizes[] = { 1, 31, 64, 480, 512 };
    constexpr int maxBlock = 512;

    for (const auto& layout : layouts)
    {
        for (float quality : { 0.0f, 1.0f, 2.0f })
        {
            // A new instance for each layout and quality, so that no buffer grown for an earlier
            // combination can hide an allocation in this one.
            processor = std::make_unique<VeskProcessor>();
            PlayingHead playHead;
            processor->setPlayHead(&playHead);
            setParameter(*processor, id::oversampling, quality);
            setParameter(*processor, id::extKey, 1.0f);
            setParameter(*processor, id::duck, 1.0f);
            prepare(makeLayout(layout.main, layout.sidechain), 48000.0, maxBlock);

            juce::AudioBuffer<float> buffer(bufferChannels(), maxBlock);
            juce::MidiBuffer midi;
            long calls = 0;
            int block = 0;
            for (int round = 0; round < 40; ++round)
            {
                const int size = blockSizes[round % 5];
                // The last argument tells JUCE to keep the existing memory when it is large
                // enough. The buffer was made for maxBlock samples, so the smaller sizes reuse it.
                buffer.setSize(bufferChannels(), size, false, false, true);
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    for (int i = 0; i < size; ++i)
                        buffer.setSample(c, i, 0.8f * std::sin(0.05f * static_cast<float>(i + block * 7 + c)));

                // Settings change between blocks the way automation would, including a mode
                // change and a quality and lookahead change the engine crossfades into.
                if (round == 10)
                    setParameter(*processor, id::mode, 3.0f);
                if (round == 20)
                {
                    // Picks a quality that always differs from the current one: 0 goes to 2, while
                    // 1 and 2 go to 0. This and the other edits stand outside the counted scope,
                    // so they are free to allocate.
                    setParameter(*processor, id::oversampling, quality < 1.0f ? 2.0f : 0.0f);
                    setParameter(*processor, id::lookahead, 3.0f);
                    processor->updateLatency(true);
                }
                if (round == 30)
                    setParameter(*processor, id::bypass, 1.0f);

                {
                    // The scope holds nothing but processBlock. A googletest check inside it could
                    // allocate for its message and spoil the count.
                    HeapCallCounter counter;
                    processor->processBlock(buffer, midi);
                    calls += counter.calls();
                }
                // Converts samples to quarter notes: 480 samples are 0.01 s, which at 128 BPM is
                // about 0.0213 of a quarter.
                playHead.ppq += size / 48000.0 * 128.0 / 60.0;
                ++block;
            }
            EXPECT_EQ(calls, 0) << layout.name << ", quality " << quality;
            // The play head is destroyed at the end of this pass while the processor lives on in
            // the fixture, so the pointer has to be taken back first.
            processor->setPlayHead(nullptr);
        }
    }
}

// Presets, A/B switches and copies, undo and redo all run on the message thread, between
// blocks; the blocks that follow them allocate nothing. Host automation reaches the undo
// history's parameter listener on the audio thread, and allocates nothing there either.
TEST_F(ProcessorAllocation, BlocksAmongPresetsSwitchesAndUndoNeverTouchTheHeap)
{
    constexpr int blockSize = 256;
    prepare(makeLayout(Set::stereo(), Set::stereo()), 48000.0, blockSize);
    juce::AudioBuffer<float> buffer(bufferChannels(), blockSize);
    juce::MidiBuffer midi;
    auto* threshold = processor->valueTreeState.getParameter(id::threshold);
    // The order matters: the undo and redo entries need the steps made by the edits ahead of them.
    const std::function<void()> edits[] = {
        [&] { processor->setCurrentProgram(3); },
        [&] { processor->switchToSlot(Slot::b); },
        [&] { processor->setCurrentProgram(13); },
        [&] { processor->copySlot(Slot::b); },
        [&] { processor->switchToSlot(Slot::a); },
        [&] { processor->undoHistory.undo(); },
        [&] { processor->undoHistory.undo(); },
        [&] { processor->undoHistory.redo(); },
        [&] {
            // The gesture calls mark this as an edit by the user, in contrast to the bare
            // setValueNotifyingHost in the loop below.
            threshold->beginChangeGesture();
            threshold->setValueNotifyingHost(0.25f);
            threshold->endChangeGesture();
        },
        [&] { processor->setCurrentProgram(0); },
    };
    long calls = 0;
    int block = 0;
    for (const auto& edit : edits)
    {
        edit();
        // Four blocks follow each edit, which leaves room for work that is put off beyond the
        // first block after a change.
        for (int round = 0; round < 4; ++round, ++block)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(c, i, 0.8f * std::sin(0.05f * static_cast<float>(i + block * 7 + c)));
            // Unlike in the test above, the parameter change falls inside the counted scope, so
            // the listeners it reaches on this thread are held to zero as well. The values run
            // through 0, 0.25, 0.5 and 0.75.
            HeapCallCounter counter;
            // Automation as the VST3 wrapper applies it on the audio thread: no gesture.
            threshold->setValueNotifyingHost(static_cast<float>(round) / 4.0f);
            processor->processBlock(buffer, midi);
            calls += counter.calls();
        }
    }
    EXPECT_EQ(calls, 0);
    // Had no edit been recorded, the undo and redo entries would have done nothing and the zero
    // above would say little about them.
    EXPECT_TRUE(processor->undoHistory.canUndo()) << "the edits were steps";
}

} // namespace
} // namespace vesk::testing
