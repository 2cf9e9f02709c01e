#!/usr/bin/env python3
"""A loopback stand-in for the Hugging Face model hub, for the tests of adding
custom models.

It is the HTTPS test server of ../https_server (same CA, certificates, ports
and ready file, started the same way) with the hub's routes in front of its
own:

  GET /api/models/<owner>/<name>/revision/<revision>?blobs=true
      the listing, shaped as the hub's public API answers it: "sha" (the
      commit the revision stands for) and "siblings" with "rfilename",
      "size" and, for files kept with Git LFS, "lfs" {"sha256", "size"}
  GET /<owner>/<name>/resolve/<commit>/<file>
      the file's bytes, honouring "Range: bytes=A-" and "bytes=A-B"; only
      at the listing's commit, as the real hub pins a commit's files

Repositories ("test-org/..."):
  whisper-small   ggml-small.en.bin (an English small model), README.md,
                  pytorch_model.bin
  several         ggml-base.bin and ggml-base.en.bin, pytorch_model.bin
  lying           ggml-tiny.bin listed with the digest of other bytes
  short           ggml-tiny.bin listed 1,000 bytes longer than it is
  private         401;   gated  403;   anything else  404
  huge            a listing of more than 4 MiB

The model files are small: a real 48-byte Whisper header, then a fixed
pattern up to 1,200,000 bytes (above the 1,000,000 a candidate needs).
"""

import hashlib
import json
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "https_server"))
import https_server  # noqa: E402

COMMIT = "5359861c739e955e79d9a303bcbc70fb988958b1"
MODEL_BYTES = 1_200_000


def whisper_file(n_vocab, width, audio_layers, text_layers, n_mels=80):
    header = struct.pack("<12I", 0x67676D6C, n_vocab, 1500, width, width // 64, audio_layers,
                         448, width, width // 64, text_layers, n_mels, 1)
    return header + https_server.pattern(MODEL_BYTES - len(header))


def lfs(name, data, listed_size=None, listed_data=None):
    digest = hashlib.sha256(listed_data if listed_data is not None else data).hexdigest()
    size = listed_size if listed_size is not None else len(data)
    return {"rfilename": name, "size": size, "blobId": "0" * 40,
            "lfs": {"sha256": digest, "size": size, "pointerSize": 134}}, data


def plain(name, data):
    return {"rfilename": name, "size": len(data), "blobId": "1" * 40}, data


SMALL_EN = whisper_file(51864, 768, 12, 12)
BASE = whisper_file(51865, 512, 6, 6)
BASE_EN = whisper_file(51864, 512, 6, 6)
TINY = whisper_file(51865, 384, 4, 4)
PICKLE = b"\x80\x02" + https_server.pattern(2_000_000)

REPOSITORIES = {
    "test-org/whisper-small": [lfs("ggml-small.en.bin", SMALL_EN), plain("README.md", b"# small\n"),
                               lfs("pytorch_model.bin", PICKLE)],
    "test-org/several": [lfs("ggml-base.en.bin", BASE_EN), lfs("pytorch_model.bin", PICKLE),
                         lfs("ggml-base.bin", BASE)],
    "test-org/lying": [lfs("ggml-tiny.bin", TINY, listed_data=BASE)],
    "test-org/short": [lfs("ggml-tiny.bin", TINY, listed_size=len(TINY) + 1000)],
}
STATUS = {"test-org/private": 401, "test-org/gated": 403}


def listing(repository):
    siblings = [entry for entry, _ in REPOSITORIES[repository]]
    return {"_id": "6423", "id": repository, "modelId": repository, "sha": COMMIT, "private": False,
            "tags": ["whisper"], "siblings": siblings}


def huge_listing():
    siblings = [{"rfilename": "file-%06d.bin" % i, "size": 2_000_000, "blobId": "2" * 40} for i in range(40_000)]
    return {"sha": COMMIT, "siblings": siblings}


LISTING = re.compile(r"^/api/models/([^/]+/[^/]+)/revision/([^/?]+)\?blobs=true$")
RESOLVE = re.compile(r"^/([^/]+/[^/]+)/resolve/([^/]+)/(.+)$")
RANGE = re.compile(r"^bytes=(\d+)-(\d*)$")

serve_the_test_server = https_server.Handler.answer


def answer(self):
    listed = LISTING.match(self.path)
    if listed:
        repository = listed.group(1)
        if repository in STATUS:
            self.send_bytes(STATUS[repository], b"{}")
        elif repository == "test-org/huge":
            self.send_bytes(200, json.dumps(huge_listing()).encode())
        elif repository in REPOSITORIES:
            self.send_bytes(200, json.dumps(listing(repository)).encode(), [("Content-Type", "application/json")])
        else:
            self.send_bytes(404, b'{"error":"Repository not found"}')
        return
    resolved = RESOLVE.match(self.path)
    if resolved:
        repository, commit, name = resolved.groups()
        files = dict((entry["rfilename"], data) for entry, data in REPOSITORIES.get(repository, []))
        if commit != COMMIT or name not in files:
            self.send_bytes(404, b"")
            return
        data = files[name]
        wanted = RANGE.match(self.headers.get("Range", ""))
        if wanted:
            start = int(wanted.group(1))
            end = int(wanted.group(2)) if wanted.group(2) else len(data) - 1
            end = min(end, len(data) - 1)
            self.send_bytes(206, data[start:end + 1],
                            [("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))])
        else:
            self.send_bytes(200, data)
        return
    serve_the_test_server(self)


https_server.Handler.answer = answer

if __name__ == "__main__":
    sys.exit(https_server.main())
