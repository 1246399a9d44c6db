#!/usr/bin/python3
# The client side of bench_tango_server: what a Python client of the control system sees.
#   tango_client.py reads DEVICE ATTR REFDEVICE REFATTR COUNT
#       read latency of DEVICE/ATTR beside REFDEVICE/REFATTR, interleaved in blocks of 10; JSON medians
#   tango_client.py events DEVICE ATTR SECONDS
#       subscribes to change events and prints [value, CLOCK_MONOTONIC seconds] of each callback
import json
import statistics
import sys
import threading
import time

import tango


def reads(dev, attr, ref_dev, ref_attr, count):
    ours, theirs = tango.DeviceProxy(dev), tango.DeviceProxy(ref_dev)
    for p, a in ((ours, attr), (theirs, ref_attr)):
        for _ in range(50):  # connections made, caches warm
            p.read_attribute(a)
    times = {"ours": [], "ref": []}
    block = 10
    for _ in range(max(1, count // block)):
        for key, p, a in (("ours", ours, attr), ("ref", theirs, ref_attr)):
            for _ in range(block):
                t0 = time.perf_counter()
                p.read_attribute(a)
                times[key].append(time.perf_counter() - t0)
    result = {k: {"median_us": 1e6 * statistics.median(v),
                  "p99_us": 1e6 * sorted(v)[int(0.99 * (len(v) - 1))], "n": len(v)}
              for k, v in times.items()}
    print(json.dumps(result))


def events(dev, attr, seconds):
    seen = []
    lock = threading.Lock()

    def callback(event):
        now = time.monotonic()
        if not event.err and event.attr_value is not None:
            with lock:
                seen.append([event.attr_value.value, now])

    p = tango.DeviceProxy(dev)
    number = p.subscribe_event(attr, tango.EventType.CHANGE_EVENT, callback)
    print("subscribed", flush=True)
    time.sleep(seconds)
    p.unsubscribe_event(number)
    with lock:
        print(json.dumps(seen), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "reads":
        reads(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]))
    else:
        events(sys.argv[2], sys.argv[3], float(sys.argv[4]))
