#include "cell_pool.hpp"

#include <pthread.h>

#include <mutex>
#include <new>

#include "cell.hpp"

namespace tabulon::detail {

namespace {

struct Node {
    Node* next;        // next free slot of the same batch
    Node* next_batch;  // first node of a batch only: the next batch in the depot
    std::size_t count; // first node of a batch only: slots in the batch
};

constexpr std::size_t kSlot = (sizeof(Cell) + alignof(Cell) - 1) / alignof(Cell) * alignof(Cell);
constexpr std::size_t kChunkBytes = 32 * 1024;
constexpr std::size_t kSlotsPerChunk = kChunkBytes / kSlot;
constexpr std::size_t kBatch = 256;  // slots moved between a thread and the depot at once
static_assert(kSlot >= sizeof(Node));

// Batches given back by threads. Leaked on purpose: cells may be freed during static
// destruction, after a normal static would be gone.
struct Depot {
    std::mutex mutex;
    Node* batches = nullptr;

    Depot() {
        // A fork while another thread holds the mutex would leave it locked in the child.
        pthread_atfork([] { instance().mutex.lock(); }, [] { instance().mutex.unlock(); },
                       [] { instance().mutex.unlock(); });
    }
    static Depot& instance() {
        static Depot* depot = new Depot;
        return *depot;
    }
    void push(Node* head, std::size_t count) noexcept {
        head->count = count;
        std::lock_guard guard(mutex);
        head->next_batch = batches;
        batches = head;
    }
    Node* pop(std::size_t& count) noexcept {
        std::lock_guard guard(mutex);
        Node* head = batches;
        if (head) {
            batches = head->next_batch;
            count = head->count;
        }
        return head;
    }
};

// Trivially destructible, so it stays usable while the thread exits; the Reaper below
// hands its slots to the depot and marks it dead, after which frees go to the depot.
struct ThreadCache {
    Node* free;
    std::size_t count;
    char* bump;
    char* bump_end;
    bool registered;
    bool dead;
};

thread_local ThreadCache cache{};

struct Reaper {
    ~Reaper() {
        ThreadCache& c = cache;
        // The unused end of the current chunk becomes free slots too.
        for (; c.bump && static_cast<std::size_t>(c.bump_end - c.bump) >= kSlot; c.bump += kSlot) {
            Node* n = reinterpret_cast<Node*>(c.bump);
            n->next = c.free;
            c.free = n;
            ++c.count;
        }
        if (c.free) Depot::instance().push(c.free, c.count);
        c.free = nullptr;
        c.count = 0;
        c.dead = true;
    }
};

thread_local Reaper reaper;

void register_thread(ThreadCache& c) {
    c.registered = true;
    // Touching the reaper constructs it, so its destructor runs at thread exit.
    Reaper* volatile touched = &reaper;
    (void)touched;
    (void)Depot::instance();
}

// Detaches kBatch slots from the front of the thread's list for the depot.
void give_back_batch(ThreadCache& c) noexcept {
    Node* head = c.free;
    Node* last = head;
    for (std::size_t i = 1; i < kBatch; ++i) last = last->next;
    c.free = last->next;
    c.count -= kBatch;
    last->next = nullptr;
    Depot::instance().push(head, kBatch);
}

}  // namespace

void* allocate_cell_slot() {
    ThreadCache& c = cache;
    if (Node* n = c.free) {
        c.free = n->next;
        --c.count;
        // Recycled slots come in the order they were freed, scattered over memory: fetch
        // the next one early so that the following allocation does not wait for it.
        __builtin_prefetch(c.free, 1);
        return n;
    }
    if (c.dead) return ::operator new(kSlot);
    if (!c.registered) register_thread(c);
    std::size_t count = 0;
    if (Node* batch = Depot::instance().pop(count)) {
        c.free = batch->next;
        c.count = count - 1;
        return batch;
    }
    // Compared as a distance: adding to the null pointer of a fresh cache is undefined.
    if (!c.bump || static_cast<std::size_t>(c.bump_end - c.bump) < kSlot) {
        c.bump = static_cast<char*>(::operator new(kSlotsPerChunk * kSlot));
        c.bump_end = c.bump + kSlotsPerChunk * kSlot;
    }
    void* slot = c.bump;
    c.bump += kSlot;
    return slot;
}

void free_cell_slot(void* slot) noexcept {
    ThreadCache& c = cache;
    Node* n = static_cast<Node*>(slot);
    if (c.dead) {
        n->next = nullptr;
        Depot::instance().push(n, 1);
        return;
    }
    if (!c.registered) register_thread(c);
    n->next = c.free;
    c.free = n;
    if (++c.count >= 2 * kBatch) give_back_batch(c);
}

}  // namespace tabulon::detail
