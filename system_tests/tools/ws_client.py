#!/usr/bin/env python3
"""An outside client of the control API, built on Python's websockets.

    ws_client.py PORT < exchanges.jsonl

Each input line is a JSON object {"path": "/route", "messages": ["text", ...]},
optionally with "origin": "http://host". For each line one connection is
opened to ws://127.0.0.1:PORT/route, every message is sent as a text frame
and its reply read, in turn; one JSON line goes out per input line:
{"path": ..., "replies": [...]} or, when the connection fails,
{"path": ..., "replies": [...so far], "error": "..."}.
"""
import asyncio
import json
import sys

import websockets


async def exchange(port, item):
    result = {"path": item["path"], "replies": []}
    try:
        async with websockets.connect(
            f"ws://127.0.0.1:{port}{item['path']}",
            origin=item.get("origin"),
            compression=None,
            max_size=None,
            open_timeout=10,
            close_timeout=2,
        ) as ws:
            for message in item.get("messages", []):
                await ws.send(message)
                reply = await asyncio.wait_for(ws.recv(), timeout=10)
                result["replies"].append(reply if isinstance(reply, str) else reply.decode("utf-8", "replace"))
    except Exception as error:  # reported to the caller, which decides
        result["error"] = f"{type(error).__name__}: {error}"
    return result


async def main():
    port = int(sys.argv[1])
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        print(json.dumps(await exchange(port, json.loads(line))), flush=True)


if __name__ == "__main__":
    asyncio.run(main())
