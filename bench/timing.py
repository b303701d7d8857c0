"""Timing shared by the benchmarks."""

import gc
import time


def best_seconds(fn, repeat: int) -> float:
    """The shortest of `repeat` timed calls of `fn`, each after a garbage collection, so
    that one benchmark's garbage is not collected in another's time."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best
