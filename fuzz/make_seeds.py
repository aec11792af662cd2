#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/seeds/.

The inputs follow the formats described at the top of each fuzz_<name>.cpp:
fields separated by NUL bytes, or for the status target the answer's text
alone. The answers are the service's real shapes.
Run it again after changing a seed here; it rewrites the directory.
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
WIRE = os.path.join(HERE, "..", "tests", "fixtures", "wire")


def wire(name):
    with open(os.path.join(WIRE, name), "rb") as f:
        return f.read()


def ok(data):
    return b'{"status":"success","data":' + data + b"}"


def err(code, message):
    return b'{"status":"error","error":{"code":"' + code + b'","message":"' + message + b'"}}'


def service(ctl, *answers):
    """A control field, then (head, body, error text) per answer."""
    parts = [ctl]
    for a in answers:
        head, body, e = (a + (b"", b""))[:3]
        parts += [head, body, e]
    return b"\0".join(parts)


def host(ctl, settings=None, arg=None, cap=None):
    parts = [ctl]
    for f in (settings, arg, cap):
        if f is None:
            break
        parts.append(f)
    return b"\0".join(parts)


USER = ok(b'{"user":{"username":"grand","email":"g@example.org","isPremium":true,"premiumUntil":1767225600}}')
STATUS = ok(
    b'{"magnets":[{"id":318450112,"filename":"Grand.Voyage.S02.1080p.WEB-DL","size":3266275198,'
    b'"status":"Ready","statusCode":4,"downloaded":3266275198,"uploaded":0,"seeders":0,'
    b'"downloadSpeed":0,"uploadSpeed":0,"uploadDate":1735689600,"completionDate":1735693200},'
    b'{"id":318450113,"filename":"\\u010ce\\u0161tina \\"titulky\\" \\\\ \\u65e5\\u672c","size":4096,'
    b'"status":"Downloading","statusCode":1},{"id":"bad","filename":"skipped"},{}]}'
)
DISCONTINUED = err(b"DISCONTINUED", b"This endpoint is discontinued, use /v4.1/magnet/status")
# The states a magnet goes through, as the service lists them.
STATES = ok(
    b'{"magnets":[{"id":318450112,"filename":"Grand.Voyage.S02.1080p.WEB-DL","size":3266275198,'
    b'"status":"Ready","statusCode":4,"downloaded":3266275198},'
    b'{"id":318450114,"filename":"Queued","size":100,"status":"In Queue","statusCode":0,"downloaded":0},'
    b'{"id":318450115,"filename":"Fetching","size":4096,"status":"Downloading","statusCode":1,"downloaded":1024},'
    b'{"id":318450116,"filename":"Packing","size":4096,"status":"Processing","statusCode":2,"processingPerc":42},'
    b'{"id":318450117,"filename":"Lost","size":4096,"status":"No peer after 30 minutes","statusCode":7},'
    b'{"id":318450118,"filename":"Big","status":"File too big","statusCode":8},'
    b'{"id":318450119,"filename":"Odd","status":"\\u00c9chec \\u0000x","statusCode":11,"processingPerc":-3}]}'
)
NOT_READY_STATE = ok(
    b'{"magnets":{"id":318450112,"filename":"Grand.Voyage.S02.1080p.WEB-DL","size":3266275198,'
    b'"status":"Downloading","statusCode":1,"downloaded":1633137599,"processingPerc":42}}'
)
FILES = wire("magnet_files_two_magnets.json")
# A season pack with subtitles of several kinds beside and below its videos.
FILES_SUBS = ok(
    b'{"magnets":[{"id":"318450112","files":[{"n":"Grand.Voyage.S02.1080p.WEB-DL","e":['
    b'{"n":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv","s":1563204871,"l":"https://alldebrid.com/f/Xa1"},'
    b'{"n":"Grand.Voyage.S02E01.1080p.WEB-DL.en.srt","s":41234,"l":"https://alldebrid.com/f/Xs1"},'
    b'{"n":"Grand.Voyage.S02E01.1080p.WEB-DL.pt-BR.forced.ass","s":1234,"l":"https://alldebrid.com/f/Xs2"},'
    b'{"n":"Grand.Voyage.S02E01.idx","s":99,"l":"https://alldebrid.com/f/Xs3"},'
    b'{"n":"Grand.Voyage.S02E01.sub","s":9999,"l":"https://alldebrid.com/f/Xs4"},'
    b'{"n":"Grand.Voyage.S02E02.1080p.WEB-DL.mkv","s":1563204872,"l":"https://alldebrid.com/f/Xa2"},'
    b'{"n":"Grand.Voyage.S02E02.1080p.WEB-DL.en.srt","s":41235,"l":"https://alldebrid.com/f/Xs5"},'
    b'{"n":"Subs","e":[{"n":"Grand.Voyage.S02E01.1080p.WEB-DL","e":['
    b'{"n":"3_Fran\\u00e7ais \\"SDH\\".srt","s":42,"l":"https://alldebrid.com/f/Xs6"},'
    b'{"n":"4_\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9.srt","s":43,"l":"https://alldebrid.com/f/Xs7"},'
    b'{"n":"5_English.srt","s":44}]}]}]}]}]}')
FILES_ERR = ok(b'{"magnets":[{"id":"999","error":{"code":"MAGNET_INVALID_ID","message":"This magnet ID does not exists or is invalid"}}]}')
UNLOCK = ok(
    b'{"link":"https://dl.example/dl/Xa1bC2dE3fG4/Grand.Voyage.S02E01.1080p.WEB-DL.mkv",'
    b'"host":"alldebrid","filename":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv","filesize":1563204871,'
    b'"streaming":[],"paws":false,"id":"Xa1bC2dE3fG4"}'
)
UNLOCK_DELAYED = ok(
    b'{"link":"","host":"alldebrid","filename":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv",'
    b'"filesize":1563204871,"streaming":[],"paws":false,"id":"Xa1bC2dE3fG4","delayed":4242}'
)
DELAYED_READY = ok(b'{"status":2,"time_left":0,"link":"https://dl.example/dl/Xa1bC2dE3fG4/Grand.Voyage.S02E01.1080p.WEB-DL.mkv"}')
UPLOAD_READY = ok(
    b'{"magnets":[{"magnet":"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056",'
    b'"hash":"c9e15763f722f23e98a29decdfae341b98d53056","name":"Grand.Voyage.S02.1080p.WEB-DL",'
    b'"filename_original":"","size":3266275198,"ready":true,"id":318450112}]}'
)
UPLOAD_QUEUED = UPLOAD_READY.replace(b'"ready":true', b'"ready":false')
UPLOAD_REFUSED = ok(b'{"magnets":[{"magnet":"magnet:?xt=urn:btih:zz","error":{"code":"MAGNET_INVALID_URI","message":"This magnet is not valid"}}]}')
UPLOAD_FILE = wire("upload_file_answer.json").strip()
DELETE = ok(b'{"message":"Magnet was successfully deleted"}')
MAGNET_PAGE = b"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056&dn=Grand.Voyage.S02.1080p.WEB-DL\r\n"
HTML = b"<!doctype html><html><head><title>Download</title></head><body>Starting...</body></html>"
NOT_FOUND = b"The requested resource could not be found."


def bstr(s):
    return str(len(s)).encode() + b":" + s


TORRENT = (
    b"d8:announce" + bstr(b"udp://tracker.example:1337/announce")
    + b"4:infod5:filesld6:lengthi1563204871e4:pathl" + bstr(b"Grand.Voyage.S02E01.1080p.WEB-DL.mkv")
    + b"eed6:lengthi1498870016e4:pathl" + bstr(b"Grand.Voyage.S02E02.1080p.WEB-DL.mkv") + b"eee"
    + b"4:name" + bstr(b"Grand.Voyage.S02.1080p.WEB-DL")
    + b"12:piece lengthi262144e6:pieces20:ABCDEFGHIJKLMNOPQRSTee"
)
KEY = b"Zq7Kx9Wm2Pv4"
ECHO = b"Failed to connect to api.alldebrid.com port 443: https://api.alldebrid.com/v4/user?agent=moravel&apikey=" + KEY + b" refused"

SERVICE = {
    "validate-ok": service(b"vff00F", (b"b200", USER)),
    "validate-bad-key": service(b"vff00F", (b"b200", err(b"AUTH_BAD_APIKEY", b"The auth apikey is invalid"))),
    "validate-blocked": service(b"vff01F", (b"b200", err(b"AUTH_BLOCKED", b"This apikey is geo-blocked or ip-blocked"))),
    "validate-401": service(b"vff02F", (b"b401", b'{"status":"error"}')),
    "validate-429": service(b"vmn00F", (b"b429", b"Too Many Requests")),
    "validate-503-html": service(b"vff00F", (b"b503", HTML)),
    "validate-not-json": service(b"vff00F", (b"b200", b"<html>maintenance</html>")),
    "validate-empty-body": service(b"vff00F", (b"b200", b"")),
    "validate-no-data": service(b"vff00F", (b"b200", b'{"status":"success"}')),
    "validate-refused": service(b"vff00F", (b"e", b"", b"Could not resolve host: api.alldebrid.com")),
    "validate-refused-with-body": service(b"vmn00F", (b"E500", b"partial", b"Connection reset by peer\nsecond line")),
    "validate-no-body": service(b"vff00F", (b"z", b"", b"")),
    "validate-no-body-err": service(b"vff03F", (b"n200", b"", b"no body")),
    "validate-fail-silent": service(b"vff00F", (b"x",)),
    "validate-body-and-err": service(b"vmn01F", (b"B200", USER, b"warning: slow")),
    "validate-body-and-err-free-buf": service(b"vmf00F", (b"B200", USER, b"warning: slow")),
    "validate-room": service(b"vmr00F", (b"b200", USER)),
    "validate-not-json-room": service(b"vmr00F", (b"b200", b'{"status":"success","data":{"user":"\\u')),
    "validate-echoed-key": service(b"vff00F", (b"e", b"", ECHO)),
    "validate-echoed-key-encoded": service(b"vff01F", (b"e", b"", b"refused: apikey=k3y%2Bw%20ith%26sp%3Dc and k3y+w ith&sp=c")),
    "validate-small-cap": service(b"vff004", (b"b200", USER)),
    "validate-small-cap-error": service(b"vff002", (b"b200", err(b"AUTH_BAD_APIKEY", b"The auth apikey is invalid"))),
    "root": service(b"rff00F"),
    "torrents": service(b"tff00F", (b"b200", STATUS)),
    "torrents-empty": service(b"tmn00F", (b"b200", ok(b'{"magnets":[]}'))),
    "torrents-v41": service(b"tff00F", (b"b200", DISCONTINUED), (b"b200", STATUS)),
    "torrents-v41-fails": service(b"tff00F", (b"b200", DISCONTINUED), (b"e", b"", b"timeout")),
    "torrents-404": service(b"tff00F", (b"b404", NOT_FOUND)),
    "torrents-404-then-post": service(b"tff00F", (b"b404", NOT_FOUND), (b"b200", DISCONTINUED), (b"b200", STATUS)),
    "torrents-states": service(b"tff00F", (b"b200", STATES)),
    "torrents-v4-only": service(b"tff00F", (b"b404", NOT_FOUND), (b"b200", STATUS)),
    "torrents-real-perc": service(b"tff00F", (b"b200", ok(b'{"magnets":[{"id":1,"filename":"a","statusCode":2,"processingPerc":42.5}]}'))),
    "files-not-ready": service(b"mff00F", (b"b200", FILES_ERR.replace(b"999", b"318450112")), (b"b200", NOT_READY_STATE)),
    "files-not-ready-envelope": service(b"mff00F", (b"b200", err(b"MAGNET_INVALID_ID", b"Magnet ID is invalid.")),
                                        (b"b200", ok(b'{"magnets":[{"id":1},{"id":318450112,"status":"No peer after 30 minutes","statusCode":7}]}'))),
    "files-not-ready-by-post": service(b"mff00F", (b"b200", FILES_ERR.replace(b"999", b"318450112")),
                                       (b"b200", err(b"DISCONTINUED", b"Use POST")), (b"b200", NOT_READY_STATE)),
    "files-failed-by-post": service(b"mff00F", (b"b200", FILES_ERR.replace(b"999", b"318450112")),
                                    (b"b200", err(b"DISCONTINUED", b"Use POST")),
                                    (b"b200", ok(b'{"magnets":{"id":318450112,"status":"","statusCode":7}}'))),
    "files-not-ready-gone": service(b"mff00F", (b"b200", FILES_ERR), (b"b200", err(b"MAGNET_INVALID_ID", b"Magnet ID is invalid."))),
    "files-not-ready-state-fails": service(b"mff00F", (b"b200", FILES_ERR), (b"e", b"", b"timeout")),
    "torrents-small-cap": service(b"tff005", (b"b200", STATUS)),
    "files": service(b"mff00F", (b"b200", FILES)),
    "files-no-free-buf": service(b"mmn00F", (b"b200", FILES)),
    "files-room": service(b"mmr00F", (b"b200", FILES)),
    "files-error-room": service(b"mmr00F", (b"b200", FILES_ERR)),
    "files-error": service(b"mff00F", (b"b200", FILES_ERR)),
    "files-deep": service(b"mff00F", (b"b200", ok(b'{"magnets":[{"id":"1","files":[' + b'{"n":"d","e":[' * 20 + b'{"n":"f.mkv","s":1,"l":"L"}' + b"]}" * 20 + b"]}]}"))),
    "files-small-cap": service(b"mff006", (b"b200", FILES)),
    "stream": service(b"sff00F", (b"b200", UNLOCK)),
    "stream-host-not-supported": service(b"sff00F", (b"b200", err(b"LINK_HOST_NOT_SUPPORTED", b"This host or link is not supported"))),
    "stream-no-link": service(b"sff00F", (b"b200", ok(b'{"host":"x"}'))),
    "stream-delayed-ready": service(b"sff00F", (b"b200", UNLOCK_DELAYED), (b"b200", DELAYED_READY)),
    "stream-delayed-waiting": service(b"sff00F", (b"b200", UNLOCK_DELAYED), (b"b200", ok(b'{"status":1,"time_left":30}'))),
    "stream-delayed-no-time": service(b"sff00F", (b"b200", UNLOCK_DELAYED), (b"b200", ok(b'{"status":1}'))),
    "stream-delayed-failed": service(b"sff00F", (b"b200", UNLOCK_DELAYED), (b"b200", ok(b'{"status":3,"time_left":0}'))),
    "stream-delayed-invalid": service(b"sff00F", (b"b200", UNLOCK_DELAYED), (b"b200", err(b"DELAYED_INVALID_ID", b"This delayed ID is invalid"))),
    "stream-discontinued-post": service(b"sff00F", (b"b200", err(b"DISCONTINUED", b"Use POST")), (b"b200", UNLOCK)),
    "stream-discontinued-post-fails": service(b"sff01F", (b"b200", err(b"DISCONTINUED", b"Use POST")), (b"e", b"", b"refused apikey=k3y%2Bw%20ith%26sp%3Dc")),
    "stream-host-unavailable": service(b"sff00F", (b"b200", err(b"LINK_HOST_UNAVAILABLE", b"Host under maintenance or not available"))),
    "validate-maintenance": service(b"vff00F", (b"b200", err(b"MAINTENANCE", b"AllDebrid is under maintenance"))),
    "validate-code-not-token": service(b"vff00F", (b"b200", err(b"auth bad \\u00e9", b"lower case"))),
    "validate-code-is-key": service(b"vff00F", (b"b200", err(b"Zq7Kx9Wm2Pv4", b"echo"))),
    "download-ready-delayed": service(b"dmf00F", (b"b200", UPLOAD_READY), (b"b200", FILES), (b"b200", UNLOCK_DELAYED), (b"b200", DELAYED_READY)),
    "download-too-many-active": service(b"dmf00F", (b"b200", err(b"MAGNET_TOO_MANY_ACTIVE", b"Already have maximum allowed active magnets"))),
    "download-ready": service(b"dmf00F", (b"b200", UPLOAD_READY), (b"b200", FILES), (b"b200", UNLOCK)),
    "download-ready-base32": service(b"dbf00F", (b"b200", UPLOAD_READY), (b"b200", FILES), (b"b200", UNLOCK)),
    "download-episode": service(b"dmf10F", (b"b200", UPLOAD_READY), (b"b200", FILES), (b"b200", UNLOCK)),
    "download-episode-missing": service(b"dmf10F", (b"b200", UPLOAD_READY), (b"b200", ok(b'{"magnets":[{"id":"1","files":[{"n":"Other.mkv","s":5,"l":"L"}]}]}'))),
    "download-queued": service(b"dmf00F", (b"b200", UPLOAD_QUEUED)),
    "download-queued-keep-instant": service(b"dmf20F", (b"b200", UPLOAD_QUEUED), (b"b200", DELETE)),
    "download-keep-instant-delete-fails": service(b"dmn21F", (b"b200", UPLOAD_QUEUED), (b"b500", b"oops")),
    "download-refused": service(b"dmf00F", (b"b200", UPLOAD_REFUSED)),
    "download-premium": service(b"dmf00F", (b"b200", err(b"MAGNET_MUST_BE_PREMIUM", b"You must be premium to use this feature"))),
    "download-no-links": service(b"dmf00F", (b"b200", UPLOAD_READY), (b"b200", ok(b'{"magnets":[{"id":"1","files":[{"n":"a"}]}]}'))),
    "download-web-magnet": service(b"dwf00F", (b"b200", MAGNET_PAGE), (b"b200", UPLOAD_READY), (b"b200", FILES), (b"b200", UNLOCK)),
    "download-web-torrent": service(b"dwf00F", (b"b200", HTML), (b"b200", TORRENT), (b"b200", UPLOAD_FILE), (b"b200", FILES), (b"b200", UNLOCK)),
    "download-web-torrent-queued": service(b"dwn30F", (b"b200", TORRENT), (b"b200", TORRENT), (b"b200", UPLOAD_FILE.replace(b'"ready":true', b'"ready":false')), (b"b200", DELETE)),
    "download-web-not-torrent": service(b"dwf00F", (b"b200", HTML), (b"b200", HTML)),
    "download-web-fails": service(b"dwf00F", (b"e", b"", b"SSL certificate problem"), (b"e", b"", b"SSL certificate problem")),
    "download-web-cut-torrent": service(b"dwf00F", (b"b200", HTML), (b"b200", TORRENT[:-3])),
    "download-subtitles": service(b"dmf00F", (b"b200", UPLOAD_READY), (b"b200", FILES_SUBS), (b"b200", UNLOCK)),
    "download-episode-subtitles": service(b"dmf10F", (b"b200", UPLOAD_READY), (b"b200", FILES_SUBS), (b"b200", UNLOCK)),
    "download-subtitles-small-cap": service(b"dmf105", (b"b200", UPLOAD_READY), (b"b200", FILES_SUBS), (b"b200", UNLOCK)),
    "download-small-cap": service(b"dmf003", (b"b200", UPLOAD_READY), (b"b200", FILES), (b"b200", UNLOCK)),
}

LINK = b"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056&dn=Grand.Voyage.S02.1080p.WEB-DL"
ENTRY = (
    b'{"name":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv","path":"Grand.Voyage.S02.1080p.WEB-DL/Grand.Voyage.S02E01.1080p.WEB-DL.mkv",'
    b'"folder":false,"size":1563204871,"locator":"https://alldebrid.com/f/Xa1bC2dE3fG4","id":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv"}'
)
S = b'{"APIKey":"Zq7Kx9Wm2Pv4"}'

HOST = {
    "validate": host(b"vrF0w", S),
    "validate-flat-probe": host(b"vfN0w", S),
    "validate-flat-cap0": host(b"vf00w", S),
    "validate-record-cap0": host(b"vr00w", S),
    "validate-negative-cap": host(b"vf-0w", S),
    "validate-cap-exact": host(b"vrc0w", S, b"", b"93"),
    "validate-cap-short": host(b"vfc0w", S, b"", b"20"),
    "validate-full-settings": host(b"vrF0w", b'{"RuntimeType":"ALLDEBRID","APIKey":"  Zq7Kx9Wm2Pv4\\t","CustomName":"Living Room","ClientId":"x","ID":"3f2a"}'),
    "validate-client-secret": host(b"vrF0w", b'{"ClientSecret":"Zq7Kx9Wm2Pv4","ClientId":"Kodi","ID":42}'),
    "validate-number-key": host(b"vrF0w", b'{"APIKey":18446744073709551615,"ID":-5}'),
    "validate-bool-key": host(b"vrF0w", b'{"APIKey":true}'),
    "validate-short-key": host(b"vrF0w", b'{"APIKey":"a b"}'),
    "validate-wrong-runtime": host(b"vrF0w", b'{"RuntimeType":"REALDEBRID","APIKey":"Zq7Kx9Wm2Pv4"}'),
    "validate-runtime-nul": host(b"vrF0w", b'{"RuntimeType":"ALLDEBRID\\u0000x","APIKey":"Zq7Kx9Wm2Pv4"}'),
    "validate-no-key": host(b"vrF0w", b'{"APIKey":"   "}'),
    "validate-array": host(b"vfF0w", b'[{"APIKey":"Zq7Kx9Wm2Pv4"}]'),
    "validate-not-json": host(b"vrF0w", b"APIKey=Zq7Kx9Wm2Pv4"),
    "validate-null-settings": host(b"vrF0w"),
    "validate-duplicate-keys": host(b"vrF0w", b'{"APIKey":"Zq7Kx9Wm2Pv4","APIKey":"other-key-1"}'),
    "list-root": host(b"lrF0w", S, b""),
    "list-null-folder": host(b"lfF0w", S),
    "list-torrents": host(b"lrF0w", S, b"torrents"),
    "list-torrents-slash": host(b"lfN0w", S, b"/torrents"),
    "list-magnet": host(b"lrF0w", S, b"m318450112"),
    "list-magnet-no-free-buf": host(b"lrF4w", S, b"m318450112"),
    "list-magnet-small": host(b"lrc0w", S, b"m318450112", b"300"),
    "list-magnet-huge-id": host(b"lrF0w", S, b"m99999999999999999999999"),
    "list-unknown-folder": host(b"lrF0w", S, b"Movies/2024"),
    "list-unknown-folder-key": host(b"lrF0w", S, b"folder Zq7Kx9Wm2Pv4 Zq7Kx9Wm2Pv4"),
    "list-unknown-folder-small": host(b"lrc0w", S, b"Movies", b"12"),
    "stream": host(b"srF0w", S, ENTRY),
    "stream-link-only": host(b"sfF0w", S, b'{"link":"https://alldebrid.com/f/Xa1bC2dE3fG4"}'),
    "stream-path-only": host(b"srF0w", S, b'{"path":"Grand.Voyage.S02E01.mkv","locator":""}'),
    "stream-empty-entry": host(b"srF0w", S, b"{}"),
    "stream-not-json": host(b"sfN0w", S, b"Xa1bC2dE3fG4"),
    "stream-null-entry": host(b"srF0w", S),
    "download-magnet": host(b"drF0w", S, b'{"Link":"' + LINK + b'"}'),
    "download-magnet-flat-probe": host(b"dfN0w", S, b'{"Link":"' + LINK + b'"}'),
    "download-episode": host(b"drF0w", S, b'{"Link":"' + LINK + b'","FullSeason":true,"Season":2,"Episode":2}'),
    "download-queued-keep": host(b"drF1w", S, b'{"Link":"' + LINK + b'","KeepInstantOnly":true}'),
    "download-web-magnet": host(b"drF0w", S, b'{"Link":"https://tracker.example/get/318450112"}'),
    "download-web-torrent": host(b"drF2w", S, b'{"Link":"https://tracker.example/get/318450112.torrent"}'),
    "download-web-404": host(b"dfF8w", S, b'{"Link":"https://tracker.example/gone"}'),
    "download-web-fails": host(b"drF0wx", S, b'{"Link":"https://tracker.example/get/318450112.torrent"}'),
    "download-web-fails-long": host(b"dfF0wx", S, b'{"Link":"https://tracker.example/get/' + b"0123456789" * 60 + b'"}'),
    "download-refused-write": host(b"drF0r", S, b'{"Link":"' + LINK + b'"}'),
    "download-no-link": host(b"drF0w", S, b'{"Link":""}'),
    "download-long-link": host(b"drF0w", S, b'{"Link":"https://x.example/' + b"a" * 3060 + b'"}'),
    "download-season-types": host(b"drF0w", S, b'{"Link":"' + LINK + b'","FullSeason":1,"Season":4294967298,"Episode":2.0}'),
    "download-array": host(b"drF0w", S, b"[]"),
    "download-null": host(b"drF0w", S),
}

HELPERS = {
    "season-sxxexx": b"Show.Name.S01E02.720p.mkv",
    "season-words": b"Show Season 2 Episode 10.mkv",
    "season-x": b"Show 2x03.mkv",
    "season-absolute": b"Title - 892 [720p].mkv",
    "season-sep": b"show.s3ep7.mkv",
    "season-episode-only": b"Show Ep05 720p.mkv",
    "season-none": b"Movie.2019.1080p.mkv",
    "season-utf8": "Čeština S01E05 日本語.mkv".encode(),
    "redact-key": b"https://api.alldebrid.com/v4/user?agent=moravel&apikey=Zq7Kx9Wm2Pv4",
    "redact-credentials": b"https://user:pw@host@api.example/v4/user?agent=x&APIKEY=secret&id[]=1#frag&apikey=two",
    "redact-not-scheme": b"1http://u:p@h/?ApiKey=k",
    "redact-plain": b"no url here",
    "redact-long": b"https://h/p?apikey=" + b"k" * 2100,
    "magnet-hex": LINK,
    "magnet-base32": b"magnet:?xt=urn:btih:ZHUFOY7XELZD5GFCTTW7XNBUDOMNKMCW",
    "magnet-short-hash": b"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d5305&dn=x",
    "magnet-other-topic": b"magnet:?xt=urn:sha1:YNCKHTQCWBTRNJIV4WNAE52SJUQCZO5C",
    "torrent": TORRENT,
    "torrent-with-nul": b"d8:announce3:abc4:infod6:lengthi5e4:name1:a6:pieces20:\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0ee",
    "torrent-announce-only": b"d8:announce3:abc5:filesle4:name1:xe",
    "torrent-length-path": b"d4:infod5:filesld6:lengthi1e4:pathl1:aeeeee",
    "encode": "a b&c=d/é~_.-+%".encode(),
}

# The status target: answer texts as they are, no fields. The service's
# usual shapes, then the shapes the text reader must judge as the full
# reader does.
def magnets(*elements):
    return ok(b'{"magnets":[' + b",".join(elements) + b"]}")


STATUS_MAGNET = (
    b'{"id":318450112,"filename":"Grand.Voyage.S02.1080p.WEB-DL","size":3266275198,'
    b'"hash":"c9e15763f722f23e98a29decdfae341b98d53056","status":"Ready","statusCode":4,'
    b'"downloaded":3266275198,"uploaded":0,"seeders":0,"downloadSpeed":0,"uploadSpeed":0,'
    b'"uploadDate":1735689600,"completionDate":1735693200,"type":"m","notified":false,'
    b'"version":2,"nbLinks":1}'
)
STATUS = {
    "answer": STATUS,
    "answer-pretty": b'{\n  "status": "success",\n  "data": {\n    "magnets": [\n      {\n'
    b'        "id": 1,\n        "filename": "A.mkv",\n        "size": 5\n      }\n    ]\n  }\n}\n',
    "answer-links": magnets(
        b'{"id":7,"filename":"Pack","size":10,"links":[{"link":"https:\\/\\/alldebrid.com\\/f\\/x",'
        b'"filename":"inner.mkv","size":4,"files":[{"n":"inner.mkv","e":[]}]}]}'
    ),
    "answer-many": magnets(*([STATUS_MAGNET] * 3)),
    "empty-list": magnets(),
    "empty-data": ok(b"{}"),
    "data-null": ok(b"null"),
    "status-last": b'{"data":{"magnets":[{"id":1,"filename":"a"}]},"status":"success"}',
    "error": err(b"AUTH_BAD_APIKEY", b"The auth apikey is invalid"),
    "discontinued": DISCONTINUED,
    "escapes": magnets(
        b'{"id":1,"filename":"caf\\u00e9 \\ud83c\\udfac \\/ \\" \\\\ \\b\\f\\n\\r\\t"}',
        b'{"id":2,"filename":"a\\u0000b"}',
        b'{"\\u0069d":3,"file\\u006eame":"k"}',
    ),
    "utf8": magnets(b'{"id":1,"filename":"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xac\x7f"}'),
    "numbers": magnets(
        b'{"id":-0,"filename":"a","size":-9223372036854775808}',
        b'{"id":9223372036854775808,"filename":"b","size":1.5e99}',
        b'{"id":18446744073709551615,"filename":"c","size":1e100}',
        b'{"id":-9223372036854775809,"filename":"d"}',
    ),
    "duplicates": ok(
        b'{"magnets":[{"id":1,"id":2,"filename":"a","filename":"b","size":"x","size":3}],'
        b'"magnets":[{"id":9,"filename":"z"}]}'
    ),
    "duplicates-envelope": b'{"status":"success","status":"error","data":{"magnets":[]},"data":1}',
    "odd-elements": magnets(b"1", b'"x"', b"null", b"[]", b"{}", b'{"id":1}', b'{"filename":"f"}',
                            b'{"id":1,"filename":""}', b'{"id":"1","filename":"s"}'),
    "deep": ok(b'{"x":' + b"[" * 31 + b"]" * 31 + b',"magnets":[]}'),
    "states": STATES,
    "states-duplicates": magnets(
        b'{"id":1,"filename":"a","status":"x","status":"y","statusCode":2,"statusCode":4,'
        b'"processingPerc":5,"processingPerc":6,"size":10,"downloaded":1,"downloaded":9}',
        b'{"id":2,"filename":"b","status":1,"status":"y","statusCode":"1","statusCode":1}',
        b'{"id":3,"filename":"c","st\\u0061tus":"s","status\\u0043ode":1,"processing\\u0050erc":7}',
    ),
    "states-real-perc": magnets(b'{"id":1,"filename":"a","statusCode":2,"processingPerc":42.5}'),
    "states-numbers": magnets(
        b'{"id":1,"filename":"a","statusCode":1,"size":9000000000000000000,"downloaded":4500000000000000000}',
        b'{"id":2,"filename":"b","statusCode":0,"processingPerc":9223372036854775808}',
        b'{"id":3,"filename":"c","statusCode":4.0,"downloaded":-1,"size":0}',
    ),
    "whitespace": b' \t\r\n{ "status" : "success" , "data" : { "magnets" : [ { "id" : 1 , '
    b'"filename" : "a" } ] } } \r\n',
}


def write(target, seeds):
    d = os.path.join(HERE, "seeds", target)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    for name, data in seeds.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("service", SERVICE)
    write("host", HOST)
    write("helpers", HELPERS)
    write("status", STATUS)
