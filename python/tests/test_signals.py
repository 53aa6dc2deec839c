"""check() and measure() reading files and pipes under Python's signals."""

import os
import signal
import threading
import time

import pytest
import qmt3642

pytestmark = pytest.mark.skipif(not hasattr(signal, "pthread_kill"), reason="POSIX signals")

CALLS = [
    ("check", lambda path: qmt3642.check(path)),
    ("measure", lambda path: qmt3642.measure(path, format="ci8")),
]


def signal_main_thread(signal_number, after, times=1):
    """Sends `signal_number` to the main thread (where Python's handlers run) `times` times from another."""

    def send():
        for _ in range(times):
            time.sleep(after)
            signal.pthread_kill(threading.main_thread().ident, signal_number)

    thread = threading.Thread(target=send)
    thread.start()
    return thread


@pytest.mark.parametrize("name, call", CALLS, ids=[c[0] for c in CALLS])
def test_ctrl_c_ends_a_long_read_with_keyboard_interrupt(tmp_path, name, call):
    # 64 GiB of holes: read to the end, it would take far longer than the
    # test waits; the KeyboardInterrupt must come before the end.
    path = tmp_path / "long.bin"
    with open(path, "wb") as file:
        file.truncate(64 << 30)
    sender = signal_main_thread(signal.SIGINT, 0.2)
    try:
        with pytest.raises(KeyboardInterrupt):
            call(path)
    finally:
        sender.join()
    # The work was abandoned cleanly: the module works on.
    assert qmt3642.check(qmt3642.prbs11_file())["verdict"] == "exact_file"


@pytest.mark.parametrize("name, call", CALLS, ids=[c[0] for c in CALLS])
def test_ctrl_c_ends_a_wait_on_a_silent_pipe(name, call):
    reading, writing = os.pipe()
    sender = signal_main_thread(signal.SIGINT, 0.2)
    try:
        with pytest.raises(KeyboardInterrupt):
            call(f"/dev/fd/{reading}")
    finally:
        sender.join()
        os.close(reading)
        os.close(writing)


@pytest.mark.parametrize("name, call", CALLS, ids=[c[0] for c in CALLS])
def test_a_harmless_handler_does_not_fail_a_pipe_read(name, call):
    # Python's handlers are installed without SA_RESTART: each signal
    # interrupts the read waiting on the pipe, which must read on.
    handled = []
    before = signal.signal(signal.SIGUSR1, lambda *_: handled.append(1))
    reading, writing = os.pipe()
    data = qmt3642.prbs11_file()

    def write_late():
        time.sleep(0.3)
        with os.fdopen(writing, "wb") as pipe:
            pipe.write(data)

    sender = signal_main_thread(signal.SIGUSR1, 0.04, times=5)
    writer = threading.Thread(target=write_late)
    writer.start()
    try:
        result = call(f"/dev/fd/{reading}")
    finally:
        sender.join()
        writer.join()
        os.close(reading)
        signal.signal(signal.SIGUSR1, before)
    assert len(handled) == 5
    assert {**result, "file": "-"} == call(data)
