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


class interrupt_seen:
    """A SIGINT handler that raises KeyboardInterrupt, as Python's own does,
    and notes whether `still_reading()` held when it ran: a handler that
    runs only once the call has returned sees the read over."""

    def __init__(self, still_reading):
        self.still_reading = still_reading
        self.during_read = None

    def __call__(self, *_):
        self.during_read = self.still_reading()
        raise KeyboardInterrupt

    def __enter__(self):
        self.before = signal.signal(signal.SIGINT, self)
        return self

    def __exit__(self, *_):
        signal.signal(signal.SIGINT, self.before)


def open_in_this_process(path) -> bool:
    return any(os.path.realpath(f"/proc/self/fd/{fd}") == str(path) for fd in os.listdir("/proc/self/fd"))


@pytest.mark.skipif(not os.path.isdir("/proc/self/fd"), reason="the process's open files listed in /proc")
@pytest.mark.parametrize("name, call", CALLS, ids=[c[0] for c in CALLS])
def test_ctrl_c_ends_a_long_read_with_keyboard_interrupt(tmp_path, name, call):
    # 8 GiB of holes, read for seconds: the KeyboardInterrupt comes while
    # the file is read, not once it has been read to its end.
    path = (tmp_path / "long.bin").resolve()
    with open(path, "wb") as file:
        file.truncate(8 << 30)
    with interrupt_seen(lambda: open_in_this_process(path)) as seen:
        sender = signal_main_thread(signal.SIGINT, 0.2)
        try:
            with pytest.raises(KeyboardInterrupt):
                call(path)
        finally:
            sender.join()
    assert seen.during_read, "KeyboardInterrupt only once the file was read"
    # The work was abandoned cleanly: the module works on.
    assert qmt3642.check(qmt3642.prbs11_file())["verdict"] == "exact_file"


@pytest.mark.parametrize("name, call", CALLS, ids=[c[0] for c in CALLS])
def test_ctrl_c_ends_a_wait_on_a_silent_pipe(name, call):
    reading, writing = os.pipe()
    closed = []

    def end_pipe():  # should the signal not end the wait, the pipe's end does, and the test fails
        closed.append(writing)
        os.close(writing)

    ender = threading.Timer(10, end_pipe)
    ender.start()
    with interrupt_seen(lambda: not closed) as seen:
        sender = signal_main_thread(signal.SIGINT, 0.2)
        try:
            with pytest.raises(KeyboardInterrupt):
                call(f"/dev/fd/{reading}")
        finally:
            sender.join()
            ender.cancel()
            ender.join()
            if not closed:
                os.close(writing)
            os.close(reading)
    assert seen.during_read, "KeyboardInterrupt only once the pipe ended"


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
        try:
            with os.fdopen(writing, "wb") as pipe:
                pipe.write(data)
        except BrokenPipeError:
            pass  # the read failed and closed its end: the test says so

    sender = signal_main_thread(signal.SIGUSR1, 0.04, times=5)
    writer = threading.Thread(target=write_late)
    writer.start()
    try:
        result = call(f"/dev/fd/{reading}")
    finally:
        sender.join()
        os.close(reading)
        writer.join()
        signal.signal(signal.SIGUSR1, before)
    assert len(handled) == 5
    assert {**result, "file": "-"} == call(data)
