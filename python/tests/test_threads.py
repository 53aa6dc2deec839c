"""Checker and Measurer shared by threads: calls taken in turn, each whole."""

import threading
import time

import numpy as np
import pytest
import qmt3642

# prbs11_gen's file is whole periods of 2,047 bytes: blocks of one period,
# fed in any order, make one unbroken PRBS11 stream.
PERIOD = qmt3642.prbs11_file()[:2047]
# A tone of exactly 8 cycles a block: whole blocks in any order make one
# unbroken tone, the same samples as the blocks one after another.
BLOCK_SAMPLES = 1024
TONE_BLOCK = 0.5 * np.exp(2j * np.pi * 8 / BLOCK_SAMPLES * np.arange(BLOCK_SAMPLES))
ROUNDS = 100


def two_feeders_and_a_poller(feed, poll, blocks_each):
    """Runs two threads feeding `blocks_each` blocks each while a third polls; re-raises their failures."""
    failures = []
    feeding = threading.Barrier(3)
    fed = threading.Event()

    def run(work):
        try:
            feeding.wait()
            work()
        except BaseException as failure:  # noqa: BLE001 - handed to the test's thread
            failures.append(failure)

    def feeder():
        for _ in range(blocks_each):
            feed()

    def poller():
        while not fed.is_set():
            poll()
            time.sleep(0.0002)  # a lock is not fair: room for the feeders
        poll()

    threads = [threading.Thread(target=run, args=(work,)) for work in (feeder, feeder, poller)]
    for thread in threads:
        thread.start()
    for thread in threads[:2]:
        thread.join()
    fed.set()
    threads[2].join()
    if failures:
        raise failures[0]


def test_a_checker_shared_by_two_feeders_and_a_poller():
    blocks_each = 20
    whole = qmt3642.check(PERIOD * (2 * blocks_each), capture=True)
    assert whole["verdict"] == "prbs_capture" and whole["errors"] == 0
    for _ in range(ROUNDS):
        checker = qmt3642.Checker(capture=True)

        def poll():
            # Each feed is seen whole or not at all.
            assert checker.length % len(PERIOD) == 0
            assert checker.running()["length_bytes"] % len(PERIOD) == 0
            assert checker.result()["length_bytes"] % len(PERIOD) == 0

        two_feeders_and_a_poller(lambda: checker.feed(PERIOD), poll, blocks_each)
        assert checker.result() == whole


def test_a_measurer_shared_by_two_feeders_and_a_poller(monkeypatch):
    # complex128 blocks are converted and fed a part at a time: small parts
    # here, so that a block is fed in several and must still go in whole.
    monkeypatch.setattr(qmt3642, "_CONVERT_SAMPLES", 100)
    blocks_each = 8
    whole = qmt3642.measure(np.tile(TONE_BLOCK, 2 * blocks_each), rate=1e6)
    assert whole["verdict"] == "measured"
    block_bytes = BLOCK_SAMPLES * 8
    for _ in range(ROUNDS):
        measurer = qmt3642.Measurer(rate=1e6)

        def poll():
            assert measurer.result()["length_bytes"] % block_bytes == 0

        two_feeders_and_a_poller(lambda: measurer.feed(TONE_BLOCK), poll, blocks_each)
        assert measurer.result() == whole


@pytest.mark.parametrize("kind", ["check", "measure"])
def test_separate_calls_in_threads_give_the_results_alone(kind):
    data = qmt3642.tone_groups(123, 30_000)
    call = (lambda: qmt3642.check(data)) if kind == "check" else (lambda: qmt3642.measure(data))
    alone = call()
    results = [None] * 4

    def run(index):
        results[index] = call()

    threads = [threading.Thread(target=run, args=(index,)) for index in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [alone] * len(results)
