#!/usr/bin/env python3
"""A TCP relay that delays every packet, for timing tvadb over a slow link.

    python3 latency_proxy.py TARGET_PORT [DELAY_MS]

It listens on a loopback port the system picks (printed on the first line)
and relays each connection to 127.0.0.1:TARGET_PORT. Every piece of data is
handed on DELAY_MS (default 50) after it arrived, in either direction, in
order. A new connection's first piece waits a round trip more, for the TCP
handshake that a link with that delay per packet would cost before the
client could send anything. Only the Python standard library is used.
"""

import asyncio
import sys


async def pump(reader, writer, delay, first_extra):
    loop = asyncio.get_running_loop()
    last = 0.0
    extra = first_extra
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            due = max(loop.time() + delay + extra, last)
            extra = 0.0
            last = due
            await asyncio.sleep(max(0.0, due - loop.time()))
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except OSError:
            pass


async def main():
    target = int(sys.argv[1])
    delay = (float(sys.argv[2]) if len(sys.argv) > 2 else 50.0) / 1000.0

    async def relay(client_r, client_w):
        try:
            server_r, server_w = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_w.close()
            return
        await asyncio.gather(pump(client_r, server_w, delay, 2 * delay),
                             pump(server_r, client_w, delay, 0.0))

    server = await asyncio.start_server(relay, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
