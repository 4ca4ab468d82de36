#!/usr/bin/python3
"""Sends COUNT requests of one kind over one keep-alive connection, one after the other.

    alloc_client.py PORT KIND COUNT [PLACE_ID]     KIND: place | missing

Logs in as bench first; place: GET /api/v1/places/{id} with the token; missing: GET
/api/v1/places/0 with the token (404). (Public files cannot be measured under valgrind 3.19,
which does not know openat2.)"""
import http.client
import json
import sys

port, kind, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)


def request(method, target, body=None, headers=None):
    conn.request(method, target, body=body, headers=headers or {})
    res = conn.getresponse()
    data = res.read()
    return res.status, data


status, data = request("POST", "/api/v1/auth/login",
                       json.dumps({"username": "bench", "password": "bench-password"}),
                       {"Content-Type": "application/json"})
assert status == 200, (status, data)
headers = {"Authorization": "Bearer " + json.loads(data)["token"]}
target = {"place": "/api/v1/places/" + (sys.argv[4] if len(sys.argv) > 4 else "100"),
          "missing": "/api/v1/places/0"}[kind]
want = {"place": 200, "missing": 404}[kind]
for _ in range(count):
    status, _ = request("GET", target, headers=headers)
    assert status == want, status
