/*
 * Keeps a per-thread count of live EntryScope objects, which entry_depth reads.
 */
#include "py/entry_guard.hpp"

namespace tabulon::py {

namespace {
thread_local int t_depth = 0;
}

int entry_depth() noexcept { return t_depth; }
EntryScope::EntryScope() noexcept { ++t_depth; }
EntryScope::~EntryScope() { --t_depth; }

}  // namespace tabulon::py
