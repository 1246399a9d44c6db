#!/usr/bin/python3
# A Tango client for the tests, driven by the test over its standard input: one JSON request a
# line, one JSON answer a line. It uses python3-tango as any client of the server would.
#
#   {"op": "register", "server": "qvlaser-tango/t1", "devices": {"t/qv/1": {"Port": 7}}}
#   {"op": "read", "dev": "t/qv/1", "attr": "current1"}      -> {"value": 12.5, "quality": ..., "w_value": 12.5}
#   {"op": "write", "dev": ..., "attr": ..., "value": ...}    -> {} or {"error": reason, "desc": ...}
#   {"op": "command", "dev": ..., "name": ..., "arg": ...}
#   {"op": "subscribe", "dev": ..., "attr": ..., "kind": "change"|"archive"} -> {"id": n}
#   {"op": "events", "id": n}                                 -> {"events": [{value, quality, error}]}
#   {"op": "attribute_property", "dev": ..., "attr": ..., "properties": {"__value": 30}}
#   {"op": "attributes", "dev": ...}                          -> {"names": [...]}
#   {"op": "config", "dev": ..., "attr": ...}                 -> {label, unit, format, max_value, ...}
import json
import sys
import threading

import tango

proxies = {}
subscriptions = {}
lock = threading.Lock()


def proxy(name):
    if name not in proxies:
        proxies[name] = tango.DeviceProxy(name)
    return proxies[name]


def plain(value):
    if value is None:
        return None
    if type(value).__name__ == "DevState":
        return str(value)
    if hasattr(value, "tolist"):
        return value.tolist()
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (bool, int, float, str)):
        return value
    return str(value)


class Recorder:
    def __init__(self):
        self.events = []

    def push_event(self, event):
        entry = {"error": bool(event.err)}
        if event.err:
            entry["reason"] = event.errors[0].reason if event.errors else ""
        elif event.attr_value is not None:
            entry["value"] = plain(event.attr_value.value)
            entry["quality"] = str(event.attr_value.quality)
        with lock:
            self.events.append(entry)


def handle(request):
    op = request["op"]
    if op == "register":
        db = tango.Database()
        for name, properties in request["devices"].items():
            info = tango.DbDevInfo()
            info.server = request["server"]
            info._class = request.get("class", "QVLaser")
            info.name = name
            db.add_device(info)
            if properties:
                db.put_device_property(name, {k: [str(v)] for k, v in properties.items()})
        return {}
    if op == "attribute_property":
        tango.Database().put_device_attribute_property(
            request["dev"], {request["attr"]: {k: [str(v)] for k, v in request["properties"].items()}})
        return {}
    if op == "unregister":
        tango.Database().delete_server(request["server"])
        return {}
    if op == "ping":
        proxy(request["dev"]).ping()
        return {}
    if op == "read":
        value = proxy(request["dev"]).read_attribute(request["attr"])
        return {"value": plain(value.value), "quality": str(value.quality),
                "w_value": plain(value.w_value)}
    if op == "write":
        proxy(request["dev"]).write_attribute(request["attr"], request["value"])
        return {}
    if op == "command":
        d = proxy(request["dev"])
        if "arg" in request:
            d.command_inout(request["name"], request["arg"])
        else:
            d.command_inout(request["name"])
        return {}
    if op == "subscribe":
        kind = tango.EventType.ARCHIVE_EVENT if request.get("kind") == "archive" else tango.EventType.CHANGE_EVENT
        recorder = Recorder()
        number = proxy(request["dev"]).subscribe_event(request["attr"], kind, recorder)
        subscriptions[number] = (request["dev"], recorder)
        return {"id": number}
    if op == "unsubscribe":
        dev, _ = subscriptions.pop(request["id"])
        proxy(dev).unsubscribe_event(request["id"])
        return {}
    if op == "events":
        _, recorder = subscriptions[request["id"]]
        with lock:
            return {"events": list(recorder.events)}
    if op == "attributes":
        return {"names": list(proxy(request["dev"]).get_attribute_list())}
    if op == "commands":
        return {"commands": [{"name": c.cmd_name, "level": str(c.disp_level)}
                             for c in proxy(request["dev"]).command_list_query()]}
    if op == "config":
        c = proxy(request["dev"]).get_attribute_config(request["attr"])
        return {"label": c.label, "unit": c.unit, "format": c.format, "min_value": c.min_value,
                "max_value": c.max_value, "writable": str(c.writable),
                "enum_labels": list(c.enum_labels)}
    raise ValueError("unknown op " + op)


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            answer = handle(json.loads(line))
        except tango.DevFailed as e:
            answer = {"error": e.args[0].reason, "desc": e.args[0].desc}
        except Exception as e:  # noqa: BLE001 - every failure goes back to the test
            answer = {"error": type(e).__name__, "desc": str(e)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()
    for number, (dev, _) in list(subscriptions.items()):
        try:
            proxy(dev).unsubscribe_event(number)
        except tango.DevFailed:
            pass


if __name__ == "__main__":
    main()
