#!/usr/bin/env python3
"""Makes an Ogg file (Theora and Vorbis) whose sound holds runs of empty packets, as some
recorders write them: the first sound page begins with a run (the reader times it back from
the page's end, so the stream appears to start seconds early) and later pages carry runs in
their middle (the reader moves the packets ahead of each run early by the run's time).

usage: ogg_empty_packets.py FFMPEG OUTPUT [SECONDS] [opus]
The clip is made by the ffmpeg tool (testsrc2 and a sine); only the sound pages are rewritten.
With "opus" the file is Opus sound alone with the same runs, which the Ogg reader refuses
packet by packet: nothing of it can be read.
"""
import os
import struct
import subprocess
import sys
import tempfile


def crc_table():
    table = []
    for i in range(256):
        r = i << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if r & 0x80000000 else (r << 1) & 0xFFFFFFFF
        table.append(r)
    return table


CRC = crc_table()


def page_crc(data):
    c = 0
    for b in data:
        c = ((c << 8) & 0xFFFFFFFF) ^ CRC[((c >> 24) & 0xFF) ^ b]
    return c


def read_pages(data):
    pos = 0
    while pos < len(data):
        if data[pos:pos + 4] != b"OggS":
            raise ValueError("no page at %d" % pos)
        _, htype, granule, serial, seq, _, count = struct.unpack_from("<BBqIIIB", data, pos + 4)
        lacing = list(data[pos + 27:pos + 27 + count])
        size = sum(lacing)
        body = data[pos + 27 + count:pos + 27 + count + size]
        yield {"htype": htype, "granule": granule, "serial": serial, "seq": seq, "lacing": lacing, "body": body}
        pos += 27 + count + size


def packets(page):
    """(offset, length) of each packet that ends on the page."""
    out, start, length = [], 0, 0
    for v in page["lacing"]:
        length += v
        if v < 255:
            out.append((start, length))
            start, length = start + length, 0
    return out


def write_page(p):
    head = struct.pack("<4sBBqIIIB", b"OggS", 0, p["htype"], p["granule"], p["serial"], p["seq"], 0,
                       len(p["lacing"]))
    raw = head + bytes(p["lacing"]) + p["body"]
    return raw[:22] + struct.pack("<I", page_crc(raw)) + raw[26:]


def lacing_of(lengths):
    out = []
    for n in lengths:
        out += [255] * (n // 255) + [n % 255]
    return out


def rewrite(page, drop_first, run_at, run):
    """The page's packets with the first drop_first left out and `run` empty ones before the
    packet at run_at (counted after the drop)."""
    kept = packets(page)[drop_first:]
    body = b"".join(page["body"][o:o + n] for o, n in kept)
    lengths = [n for _, n in kept]
    lengths = lengths[:run_at] + [0] * run + lengths[run_at:]
    lacing = lacing_of(lengths)
    if len(lacing) > 255:
        raise ValueError("page too full")
    return dict(page, lacing=lacing, body=body)


def main():
    ffmpeg, output = sys.argv[1], sys.argv[2]
    seconds = sys.argv[3] if len(sys.argv) > 3 else "3"
    opus = len(sys.argv) > 4 and sys.argv[4] == "opus"
    sine = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + seconds]
    if opus:
        streams = sine + ["-c:a", "libopus"]
    else:
        streams = ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=" + seconds] + sine + \
                  ["-c:v", "libtheora", "-c:a", "libvorbis"]
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source.ogg")
        subprocess.run([ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + streams +
                       ["-page_duration", "500000", source], check=True)
        pages = list(read_pages(open(source, "rb").read()))
    sound = next(p["serial"] for p in pages if p["body"].startswith((b"\x01vorbis", b"OpusHead")))
    out, sound_page = [], -1
    for p in pages:
        if p["serial"] == sound and p["granule"] > 0:
            sound_page += 1
            if opus:
                p = rewrite(p, 0, 0, 100) if sound_page == 0 else p
            elif sound_page == 0:
                # The stream opens on the run; its first two (short) packets go, so the reader
                # counts each empty packet as long as a long block: about 4 s early.
                p = rewrite(p, 2, 0, 185)
            elif sound_page % 2 == 0:
                p = rewrite(p, 0, 4, 150)
        out.append(p)
    with open(output, "wb") as f:
        f.write(b"".join(write_page(p) for p in out))


if __name__ == "__main__":
    main()
