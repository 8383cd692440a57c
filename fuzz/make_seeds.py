#!/usr/bin/env python3
"""Writes the generated seeds of every fuzz target: inputs that reach each limit and each
class of input, just inside and just past it, some of them megabytes long. They are made
here rather than kept in the repository.

    fuzz/make_seeds.py OUTDIR [target...]

writes OUTDIR/<target>/<name> for each seed (all targets when none are named)."""

import os
import sys

HOST = os.environ.get("PEMU_UPDATE_HOST", "pemu-update.invalid")
SERVICE_NS = "http://%s/Software_Update_Svc/" % HOST
ENV_NS = "http://schemas.xmlsoap.org/soap/envelope/"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"

# The reader's limits (src/platform/reader_limits.h). expat's memory budget
# (src/platform/posix/expat_memory_budget.h) grows with the document; some 85,000 distinct
# element names in a header entry that is passed over pass it, in some 750 KB. A token of
# BIG_TOKEN bytes and BUDGET_ATTRIBUTES attributes on one element stay within it, and
# grow expat's buffer and attribute arrays as far as the length limit lets them.
MAX_DEPTH = 256
MAX_ATTRIBUTES = 1024
MAX_NAME = 1024
BIG_TOKEN = 1100 * 1000
BUDGET_ATTRIBUTES = 40000
BUDGET_NAMES = 85000


def envelope(body, header="", extra=""):
    return ('<soap:Envelope xmlns:soap="%s" xmlns:xsi="%s"%s>%s<soap:Body>%s</soap:Body>'
            '</soap:Envelope>' % (ENV_NS, XSI_NS, extra, header, body))


def answer(available="true", fields=None):
    if fields is None:
        fields = ('<ProductVersion>02.00.00</ProductVersion><PrimaryURL>http://a.example/x'
                  '</PrimaryURL><SecondaryURL xsi:nil="true"/>')
    return envelope('<GetProductUpdateResponse xmlns="%s"><GetProductUpdateResult>'
                    '<Available>%s</Available>%s</GetProductUpdateResult>'
                    '</GetProductUpdateResponse>' % (SERVICE_NS, available, fields))


def fault(code, string="no", rest=""):
    return envelope('<soap:Fault><faultcode>%s</faultcode><faultstring>%s</faultstring>%s'
                    '</soap:Fault>' % (code, string, rest))


def attributes(count, prefix="a"):
    return "".join(' %s%d="%d"' % (prefix, i, i) for i in range(count))


def declarations(count):
    return "".join(' xmlns:p%d="urn:p%d"' % (i, i) for i in range(count))


def nested(depth, inner=""):
    return "<d>" * depth + inner + "</d>" * depth


def documents(read, read_deep, around):
    """Documents for the XML readers; `read` is the document the reader under test takes
    (an answer or a fault) with one element of the caller's put in its body; `read_deep`
    puts it where the reader takes elements of any name, inside `around` elements, so
    that a nest there reaches the depth limit."""
    inside = MAX_DEPTH - around
    docs = {
        "name_at_limit": read("<" + "n" * MAX_NAME + "/>"),
        "name_past_limit": read("<" + "n" * (MAX_NAME + 1) + "/>"),
        "qname_past_limit": read('<%s:e xmlns:%s="urn:x"/>' % ("p" * (MAX_NAME - 1), "p" * (MAX_NAME - 1))),
        "attribute_name_past_limit": read('<e %s="1"/>' % ("a" * (MAX_NAME + 1))),
        "prefix_past_limit": read('<e xmlns:%s="urn:x"/>' % ("p" * (MAX_NAME + 1))),
        "uri_at_limit": read_deep('<p:e xmlns:p="%s" p:a="1"/>' % ("u" * MAX_NAME)),
        "uri_past_limit": read_deep('<e xmlns:p="%s"/>' % ("u" * (MAX_NAME + 1))),
        "attributes_at_limit": read("<e%s/>" % attributes(MAX_ATTRIBUTES)),
        "attributes_past_limit": read("<e%s/>" % attributes(MAX_ATTRIBUTES + 1)),
        "declarations_past_limit": read("<e%s/>" % declarations(MAX_ATTRIBUTES + 1)),
        "declarations_and_attributes": read("<e%s%s/>" % (declarations(512), attributes(513))),
        "depth_at_limit": read_deep(nested(inside)),
        "depth_past_limit": read_deep(nested(inside + 1)),
        "depth_far_past": read_deep(nested(4 * MAX_DEPTH)),
        "big_attribute_value": read('<e a="%s"/>' % ("v" * BIG_TOKEN)),
        # Where a value is written into the text gathered for a field.
        "big_attribute_value_gathered": read_deep('<e a="%s" b="&lt;"/>' % ("v" * BIG_TOKEN)),
        "big_name_token": read("<" + "n" * 65536 + "/>"),
        "big_comment": read("<!--%s-->" % ("c" * 65536)),
        "many_attributes": read("<e%s/>" % attributes(BUDGET_ATTRIBUTES)),
        "doctype": '<!DOCTYPE soap:Envelope [<!ENTITY a "b">]>' + read("<e>&a;</e>"),
        "entity_expansion": ('<!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>'
                             + read("<e>&b;</e>")),
        "references": read("<e>&lt;&#x10FFFF;&#65;&amp;<![CDATA[x]]></e>"),
        "processing": '<?xml version="1.0" encoding="utf-8"?><?pi x?><!-- c -->' + read("<?pi?>"),
    }
    return {k: v.encode("utf-8") for k, v in docs.items()}


def utf16(text, little=True):
    return (b"\xff\xfe" + text.encode("utf-16-le")) if little else (b"\xfe\xff" + text.encode("utf-16-be"))


def answer_reader():
    def read(extra):
        return answer(fields='<ProductVersion>1</ProductVersion>%s<PrimaryURL/><SecondaryURL/>' % extra)

    # A string field gathers nested markup: Envelope, Body, the response, its result and
    # the field are around it.
    def read_deep(extra):
        return answer(fields='<ProductVersion>1%s</ProductVersion><PrimaryURL/><SecondaryURL/>' % extra)
    seeds = documents(read, read_deep, 5)
    seeds["many_names"] = envelope("", header="<soap:Header><h>%s</h></soap:Header>" %
                                   "".join("<e%d/>" % i for i in range(BUDGET_NAMES))).encode()
    seeds["header"] = envelope("", header='<soap:Header><h soap:mustUnderstand="1"><x/></h></soap:Header>').encode()
    seeds["answer"] = answer().encode()
    seeds["answer_false"] = answer("false", "<ProductVersion/><PrimaryURL xsi:nil='1'/><SecondaryURL>s</SecondaryURL>").encode()
    seeds["utf16le"] = utf16(answer())
    seeds["utf16be"] = utf16(answer(), little=False)
    seeds["available_other"] = answer("maybe").encode()
    seeds["available_empty"] = answer("").encode()
    seeds["available_closed"] = answer(fields="").replace("<Available></Available>", "<Available/>").encode()
    seeds["attributes_growing"] = read("<e%s/><e%s/>" % (attributes(40), attributes(MAX_ATTRIBUTES + 1))).encode()
    seeds["big_text"] = answer(fields="<ProductVersion>%s</ProductVersion>" % ("t" * 200000)).encode()
    # The first byte is the read size.
    return {k: bytes([0x41]) + v for k, v in seeds.items()}


FAULT_CODES = ["soap:VersionMismatch", "soap:MustUnderstand", "soap:Client", "soap:Server",
               "soap:Other", "Client", "other:Client", " \r\n\tsoap:Server", "soap:", ":Client",
               "soap:Client.Sub"]


def fault_reader():
    def read(extra):
        return fault("soap:Server", "s", "<detail>%s</detail>" % extra)
    # Envelope, Body, Fault and detail are around it.
    seeds = documents(read, read, 4)
    for i, code in enumerate(FAULT_CODES):
        seeds["code%d" % i] = fault(code).encode()
    seeds["other_prefix"] = envelope('<e:Fault xmlns:e="%s"><faultcode>e:MustUnderstand</faultcode></e:Fault>' % ENV_NS).encode()
    seeds["default_namespace"] = ('<Envelope xmlns="%s"><Body><Fault><faultcode>:Client</faultcode>'
                                  '</Fault></Body></Envelope>' % ENV_NS).encode()
    seeds["all_fields"] = fault("soap:VersionMismatch", "why", "<faultactor>http://a</faultactor>"
                                "<detail><a x='1'><b>t</b></a>more</detail><later/>").encode()
    seeds["code_twice"] = fault("soap:Client", "s", "<faultcode>soap:Server</faultcode>").encode()
    seeds["string_twice"] = fault("soap:Client", "s", "<faultstring>t</faultstring>").encode()
    seeds["long_string"] = fault("soap:Server", "s" * 200000).encode()
    # Elements after the fault's fields are passed over.
    seeds["many_names"] = fault("soap:Client", "s", "<x>%s</x>" %
                                "".join("<e%d/>" % i for i in range(BUDGET_NAMES))).encode()
    seeds["no_code"] = envelope("<soap:Fault><faultstring>x</faultstring></soap:Fault>").encode()
    return {k: bytes([0x29]) + v for k, v in seeds.items()}


def http(status, body=b"", headers="", framing="length"):
    head = "HTTP/1.1 %s\r\nContent-Type: text/xml; charset=utf-8\r\n%s" % (status, headers)
    if framing == "length":
        return (head + "Content-Length: %d\r\n\r\n" % len(body)).encode() + body
    if framing == "chunked":
        out = (head + "Transfer-Encoding: chunked\r\n\r\n").encode()
        for i in range(0, len(body), 700):
            piece = body[i:i + 700]
            out += b"%x;n=%d\r\n" % (len(piece), i) + piece + b"\r\n"
        return out + b"0\r\nX-After: 1\r\n\r\n"
    return (head + "Connection: close\r\n\r\n").encode() + body


PROXIES = ["http=p.test:3128;https=s.test:443", " ftp = f:21 ; HTTP = h.test:81 ", "https=s:1;;=x;http",
           "127.0.0.1:8080", "http://proxy.test:3128", "HTTP://[::1]:8080", "socks://s:1080",
           "https://h", "ftp://f", "host:", "host:99999", "http=a:1;https=b:2", ":80", "",
           "h" * 32 + ":1", "h" * 33 + ":1", "mailto://x:1/path", "[::1]:8080"]


BYPASSES = ["svc.test", "other.test;<local>", "*.test", " SVC.TEST ; third.*", "<local>", "*", ";;x*y*z"]


def http_answer():
    ok = b"<q/>"
    seeds = {
        "length": http("200 OK", ok),
        "chunked": http("200 OK", ok * 600, "Trailer: X-After\r\n", "chunked"),
        "to_close": http("200 OK", ok, framing="close"),
        "http10": b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok",
        "no_content": b"HTTP/1.1 204 No Content\r\n\r\n",
        "line_past_limit": b"HTTP/1.1 200 OK\r\nX: " + b"v" * (8 * 1024) + b"\r\nContent-Length: 0\r\n\r\n",
        "head_past_limit": b"HTTP/1.1 200 OK\r\n" + b"".join(b"X%d: %s\r\n" % (i, b"v" * 1000) for i in range(70)) + b"\r\n",
        "lines_past_limit": b"HTTP/1.1 200 OK\r\n" + b"".join(b"X%d: 1\r\n" % i for i in range(257)) + b"\r\n",
        "interim_past_limit": b"HTTP/1.1 100 Continue\r\n\r\n" * 17 + http("200 OK", ok),
        "interim_at_limit": b"HTTP/1.1 103 Hints\r\nLink: </a>\r\n\r\n" * 16 + http("200 OK", ok),
        "interim_101": b"HTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\n",
        "blank_lines": b"HTTP/1.1 100 Continue\r\n\r\n" + b"\r\n" * 5 + http("200 OK", ok),
        "extensions_past_limit": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + b"".join(b"1;e%d=v\r\nx\r\n" % i for i in range(65)) + b"0\r\n\r\n",
        "extension_bytes_past_limit": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;e=" + b"v" * 4097 + b"\r\nx\r\n0\r\n\r\n",
        "length_past_cap": b"HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\nx",
        "chunk_past_cap": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000001\r\nx",
        "length_and_chunked": b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
        "two_lengths": b"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx",
        "redirects_past_limit": b"HTTP/1.1 302 Found\r\nLocation: /r\r\nContent-Length: 0\r\n\r\n" * 11 + http("200 OK", ok),
        "redirect_elsewhere": (b"HTTP/1.1 301 Moved\r\nLocation: http://other.test:81/x?y\r\nContent-Length: 0\r\n\r\n"
                               b"HTTP/1.1 307 Temp\r\nLocation: //third.test/p\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
                               + http("200 OK", ok)),
        "redirect_conflict": b"HTTP/1.1 302 Found\r\nLocation: /a\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n",
        "redirect_without_location": b"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n",
        "redirect_then_500": b"HTTP/1.1 303 See\r\nLocation: /f\r\nContent-Length: 0\r\n\r\n" + http("500 Err", b"x"),
        "fault_status": http("500 Internal", b"<f/>"),
        "folded": b"HTTP/1.1 200 OK\r\nA: b\r\n  c\r\n\tdd\r\nContent-Length: 0\r\n\r\n",
        "bare_lf": b"HTTP/1.1 200 OK\nContent-Length: 1\n\nx",
        "extension_quoted_control": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;a=\"x\x01\"\r\nx\r\n0\r\n\r\n",
        "extension_quote_open": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;a=\"x\\\r\nx\r\n0\r\n\r\n",
    }
    for i, proxy in enumerate(PROXIES):
        seeds["proxy%d" % i] = ("proxy=%s\n" % proxy).encode() + seeds["redirect_elsewhere" if i % 2 else "length"]
    for i, bypass in enumerate(BYPASSES):
        seeds["bypass%d" % i] = ("proxy=p.test:8080\nbypass=%s\n" % bypass).encode() + seeds["redirect_elsewhere"]
    return seeds


def service_exchange():
    seeds = {
        "answer": http("200 OK", answer().encode()),
        "answer_chunked": http("200 OK", answer().encode(), framing="chunked"),
        "answer_to_close": http("200 OK", answer("false").encode(), framing="close"),
        "accepted": b"HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n",
        "empty_200": http("200 OK"),
        "not_found": http("404 Not Found", b"no"),
        "empty_500": http("500 Err"),
        "unreadable_fault": http("500 Err", b"<x"),
        "redirect_then_answer": b"HTTP/1.1 302 Found\r\nLocation: /Software_Update_Svc/b.asmx\r\nContent-Length: 0\r\n\r\n" + http("200 OK", answer().encode()),
        "continue_then_fault": b"HTTP/1.1 100 Continue\r\n\r\n" + http("500 Err", fault("soap:Client").encode()),
        "big_answer": http("200 OK", answer(fields='<ProductVersion a="%s"/>' % ("v" * BIG_TOKEN)).encode()),
        "deep_answer": http("200 OK", answer(fields=nested(MAX_DEPTH)).encode()),
        "budget_answer": http("200 OK", envelope("", header="<soap:Header><h>%s</h></soap:Header>" %
                                                 "".join("<e%d/>" % i for i in range(BUDGET_NAMES))).encode()),
        "attributes_fault": http("500 Err", fault("soap:Server", "s", "<detail><e%s/></detail>" % attributes(MAX_ATTRIBUTES + 1)).encode()),
    }
    for i, code in enumerate(FAULT_CODES):
        seeds["fault%d" % i] = http("500 Internal Server Error", fault(code).encode())
    for i, proxy in enumerate(PROXIES):
        seeds["proxy%d" % i] = ("proxy=%s\n" % proxy).encode() + seeds["answer" if i % 2 else "fault2"]
    seeds["bypassed"] = ("proxy=p.test:1\nbypass=%s\n" % HOST).encode() + seeds["redirect_then_answer"]
    return seeds


def units(text):
    return text.encode("utf-16-le", "surrogatepass")


def url():
    def pair(current, location):
        a, b = units(current), units(location)
        # The first half of the units is the current URL.
        n = max(len(a), len(b))
        return a.ljust(n, b"\0") + b.ljust(n, b"\0")
    return {
        "relative": pair("http://svc.test/a/b?c", "../d?e#f"),
        "absolute": pair("http://svc.test/a", "http://other.test:8080/x"),
        "host_past_limit": pair("http://" + "h" * 257 + "/", "/x"),
        "path_past_limit": pair("http://svc.test/" + "p" * 2048, "/" + "q" * 2049),
        "query_past_limit": pair("http://svc.test/?" + "q" * 2049, "?" + "q" * 2049),
        "escapes": pair("http://svc.test/%41 b", "/\u00e4 \u20ac?x y"),
        "ipv6": pair("http://[::1]:81/", "http://[fe80::1%25eth0]/"),
        "scheme_relative": pair("http://svc.test/a", "//x.test:0/y"),
        "userinfo": pair("http://u:p@svc.test/", "https://svc.test/"),
    }


def proxy_setting():
    seeds = {("s%d" % i): units(p) for i, p in enumerate(PROXIES)}
    seeds["capacity"] = units("http://" + "h" * 2077)
    seeds["port_digits"] = units("h:000000000000080")
    return seeds


def reg(lines, utf16le=False):
    text = "Windows Registry Editor Version 5.00\r\n\r\n" + "\r\n".join(lines) + "\r\n"
    return (b"\xff\xfe" + text.encode("utf-16-le")) if utf16le else text.encode("utf-8")


RECORD_KEY = r"[HKEY_LOCAL_MACHINE\SOFTWARE\Tarnwell Tech\Software Installed\A\1033]"
PROXY_KEY = r"[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings]"


def hex_units(text, terminated=True):
    data = text.encode("utf-16-le") + (b"\0\0" if terminated else b"")
    return ",".join("%02x" % b for b in data)


def registry_files():
    return {
        "record": reg([RECORD_KEY, '"SoftwareID"="ABC-123"', '"Version"="1.4.0"']),
        "record_utf16": reg([RECORD_KEY, '"SoftwareID"="ABC-123"', '"Version"="10.0.1234"'], utf16le=True),
        "id_at_limit": reg([RECORD_KEY, '"SoftwareID"="%s"' % ("i" * 129), '"Version"="1.2.3"']),
        "id_past_limit": reg([RECORD_KEY, '"SoftwareID"="%s"' % ("i" * 130), '"Version"="1.2.3"']),
        "version_at_limit": reg([RECORD_KEY, '"SoftwareID"="x"', '"Version"="123456789"']),
        "version_past_limit": reg([RECORD_KEY, '"SoftwareID"="x"', '"Version"="1234567890"']),
        "unterminated": reg([RECORD_KEY, '"SoftwareID"=hex(1):%s' % hex_units("ABC", False),
                             '"Version"=hex(1):%s' % hex_units("1.2.345678", False)]),
        "odd_bytes": reg([RECORD_KEY, '"SoftwareID"=hex(1):41,00,42', '"Version"=hex(1):31']),
        "expanded": reg([RECORD_KEY, '"SoftwareID"=hex(2):%s' % hex_units("%PEMU_FUZZ_A%-%PEMU_FUZZ_WIDE%"),
                         '"Version"=hex(2):%s' % hex_units("%PEMU_FUZZ_EMPTY%1.2.3%")]),
        "expanded_long": reg([RECORD_KEY, '"SoftwareID"=hex(2):%s' % hex_units("%PEMU_FUZZ_LONG%"),
                              '"Version"=hex(2):%s' % hex_units("%PEMU_FUZZ_PCT%%%unknown%%PEMU_FUZZ_BAD%")]),
        "wrong_types": reg([RECORD_KEY, '"SoftwareID"=dword:00000001', '"Version"=hex(7):%s' % hex_units("1\0002")]),
        "default_and_deleted": reg([RECORD_KEY, '@="d"', '"SoftwareID"=-', "[-" + RECORD_KEY[1:],
                                    RECORD_KEY.replace("A\\1033", "a\\1033"), '"softwareid"="lower"', '"VERSION"="1.2.3"']),
        "continued": reg([RECORD_KEY, '"SoftwareID"=hex(1):41,00,\\', '  42,00,00,00', '"Version"="1.\\"2\\\\.3"']),
        "proxy": reg([PROXY_KEY, '"ProxyServer"="127.0.0.1:8080"']),
        "proxy_expand": reg([PROXY_KEY, '"ProxyServer"=hex(2):%s' % hex_units("%PEMU_FUZZ_A%:8080")]),
        "proxy_at_capacity": reg([PROXY_KEY, '"ProxyServer"="http://%s"' % ("h" * 2077)]),
        "proxy_past_capacity": reg([PROXY_KEY, '"ProxyServer"="http://%s"' % ("h" * 2078)]),
        "proxy_unterminated": reg([PROXY_KEY, '"ProxyServer"=hex(1):%s' % hex_units("p:1", False)]),
        "proxy_binary": reg([PROXY_KEY, '"ProxyServer"=hex:70,00,3a,00,31,00,00,00']),
        "proxy_disabled": reg([PROXY_KEY, '"ProxyEnable"=dword:00000000', '"ProxyServer"="p:1"']),
        "proxy_enabled": reg([PROXY_KEY, '"ProxyEnable"=dword:00000001', '"ProxyServer"="http=p:1;https=s:2"',
                              '"ProxyOverride"="*.example;<local>"']),
        "proxy_enable_text": reg([PROXY_KEY, '"ProxyEnable"="0"', '"ProxyServer"="ftp=f:1;http=h:2"']),
        "proxy_no_http": reg([PROXY_KEY, '"ProxyServer"="https=s:1;ftp=f:2"']),
        "proxy_override_long": reg([PROXY_KEY, '"ProxyServer"="p:1"', '"ProxyOverride"="%s"' % ("o;" * 8192)]),
        "proxy_override_expand": reg([PROXY_KEY, '"ProxyServer"="p:1"',
                                      '"ProxyOverride"=hex(2):%s' % hex_units("%PEMU_FUZZ_A%;<local>")]),
        "utf8_bom": b"\xef\xbb\xbf" + reg([RECORD_KEY, '"SoftwareID"="\u00e4\u20ac"', '"Version"="1.2.3"']),
        # Past the few keys compared in turn, the reader indexes them.
        "many_keys": reg([r"[HKEY_LOCAL_MACHINE\K%d]" % (i % 40) + "\r\n\"v\"=\"%d\"" % i for i in range(120)]
                         + [RECORD_KEY, '"SoftwareID"="x"', '"Version"="1.2.3"', RECORD_KEY.lower(), '"Version"="4.5.6"']),
        "both": reg([RECORD_KEY, '"SoftwareID"="ABC-123"', '"Version"="1.4.0"', "; comment", PROXY_KEY,
                     '"ProxyServer"="http://[::1]:3128"']),
    }


def ini_reader():
    return {
        "plain": b"[Mode]\r\nTest=1\r\n",
        "spaced": b"\xef\xbb\xbf ; c\n[ mode ]\n  TEST  =  0042x \n",
        "utf16": b"\xff\xfe" + "[Mode]\r\nTest=7\r\n".encode("utf-16-le"),
        "long_line": b"[Mode]\nTest=" + b"9" * 5000 + b"\n",
        "later_section": b"[Other]\nTest=1\n[Mode]\nOther=2\nTest=-3\n[Mode]\nTest=4\n",
    }


def normalize_version():
    return {("v%d" % i): units(v) for i, v in enumerate(
        ["1.2.3", "10.0.1234", "1.2.3.4", "1.2", "..1..2..3", " -1.+2.3", "2147483648.1.1",
         "-2147483649.1.1", "1234567890123456789", "12345678901234567890", "1.2.3x", "\u0661.2.3"])}


def request_writer():
    def seed(mode, product, version):
        a, b = units(product), units(version)
        split = (len(a) * 255 // max(1, len(a) + len(b))) & 0xFF
        return mode.to_bytes(4, "little", signed=True) + bytes([split]) + a + b
    return {
        "plain": seed(0, "ABC-123", "01.02.03"),
        "test_mode": seed(1, "x", "1"),
        "escapes": seed(-5, "<&>\"'\u00e4\u20ac\U0001f600", "\t\r\n"),
        "surrogate": seed(2, "\ud800x", "\udfff"),
        "long": seed(0, "p" * 4000, "v" * 4000),
    }


def doctype_detector():
    docs = [b"<!DOCTYPE r><r/>", b"\xef\xbb\xbf<?xml version='1.0'?>\n<!-- a-b --><?p ? >?><!DOCTYPE r>",
            b"<!-- <!DOCTYPE r> --><r/>", b"<r/>", b" \t\r\n<!x>", utf16("<!DOCTYPE r>"),
            utf16("<?xml version='1.0'?><!--x--><!DOCTYPE r>", little=False), "<!DOCTYPE r>".encode("utf-16-le"),
            "<!DOCTYPE r>".encode("utf-16-be"), b"<?xml version='1.0' encoding='utf-16'?><!DOCTYPE r>"]
    return {("d%d" % i): bytes([1 + i * 3]) + d for i, d in enumerate(docs)}


def soap_request(product="ABC-123", version="01.02.03", mode="0", header=""):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s" xmlns:xsi="%s">%s'
            '<soap:Body><GetProductUpdate xmlns="%s"><ProductID>%s</ProductID><Version>%s</Version>'
            '<TestMode>%s</TestMode></GetProductUpdate></soap:Body></soap:Envelope>'
            % (ENV_NS, XSI_NS, header, SERVICE_NS, product, version, mode))


def reference_soap_request():
    seeds = {
        "plain": soap_request(),
        "test_mode": soap_request(mode=" 1 "),
        "nil": soap_request().replace("<ProductID>ABC-123</ProductID>", '<ProductID xsi:nil="true"/>'),
        "unknown": soap_request("NO-SUCH"),
        "bad_version": soap_request(version="1.x"),
        "mode_range": soap_request(mode="2147483648"),
        "mode_two": soap_request(mode="2"),
        "header": soap_request(header="<soap:Header><h><i/></h></soap:Header>"),
        "long_product": soap_request("\u00e4" * 120),
        "long_version": soap_request(version="1." * 40 + "1"),
        "escaped": soap_request("A&amp;B&lt;&#x10FFFF;"),
        "negative_latest": soap_request("XYZ-900", "-2.0.0", "1"),
        "doctype": '<!DOCTYPE x [<!ENTITY e "e">]>' + soap_request("&e;"),
        "twice": soap_request().replace("<TestMode>0</TestMode>", "<TestMode>0</TestMode><TestMode>1</TestMode>"),
        "nil_with_content": soap_request().replace("<Version>01.02.03</Version>", '<Version xsi:nil="true">1</Version>'),
        "mode_nil": soap_request().replace("<TestMode>0</TestMode>", '<TestMode xsi:nil="1"/>'),
        "mode_negative": soap_request(mode="-7"),
        "incomplete": soap_request()[:-30],
        "deep_header": soap_request(header="<soap:Header>" + nested(2000) + "</soap:Header>"),
    }
    return {k: v.encode("utf-8") for k, v in seeds.items()}


def reference_request():
    """The flags byte, then method, target, Content-Length and SOAPAction lines, then the body
    (the layout reference_request_fuzz.cpp reads)."""
    action = '"%sGetProductUpdate"' % SERVICE_NS
    body = soap_request().encode()

    def req(body=body, method="POST", target="/Software_Update_Svc/pemu.asmx", length=None,
            soap=action, flags=2):
        length = str(len(body)) if length is None else length
        return bytes([flags]) + ("%s\n%s\n%s\n%s\n" % (method, target, length, soap)).encode() + body
    return {
        "post": req(),
        "absolute": req(target="http://%s/Software_Update_Svc/pemu.asmx?x=1" % HOST),
        "absolute_no_path": req(target="HTTP://h?x"),
        "no_host": req(target="http:///p"),
        "control": req(target="/Software_Update_Svc/pemu.asmx\x01"),
        "other_path": req(target="/other"),
        "get": req(method="GET"),
        "chunked": req(flags=3),
        "no_length": req(length=""),
        "bad_length": req(length="1x"),
        "too_big": req(length="1048577"),
        "huge_length": req(length="99999999999999999999999"),
        "head_past_limit": req(flags=10),
        "two_actions": req(flags=6),
        "other_action": req(soap='"urn:other"'),
        "no_action": req(flags=0),
        "unknown_product": req(soap_request("NOPE").encode()),
        "short_body": req(length="10"),
        "fault_echo": req(soap_request("\u00e4" * 60 + "&lt;").encode()),
    }


def reference_catalog():
    sample = ("# c\nABC-123 2.0.0 2.1.0 http://a.example/x -\n\t\nXYZ-900\t5.4.0\t-5.4\t-\thttp://b/&<>\r\n")
    return {k: v.encode("utf-8") if isinstance(v, str) else v for k, v in {
        "sample": sample,
        "bom_crlf": "\ufeff" + sample.replace("\n", "\r\n"),
        "line_past_limit": "A 1 1 - " + "u" * 4100 + "\n",
        "file_past_limit": "# " + "x" * (1024 * 1024) + "\n",
        "twice": "A 1 1 - -\nA 2 2 - -\n",
        "fields": "A 1 1 -\n",
        "version_past_limit": "A %s 1 - -\n" % ".".join(["1"] * 33),
        "bad_utf8": b"A 1 1 - \xc3\x28\n",
        "control": "A 1 1 - \x01\n",
        "versions": "A 01.-0.10 1.-00.9 - -\nB 99999999999999999999.1 -1 - -\n",
    }.items()}


TARGETS = {
    "answer_reader": answer_reader,
    "fault_reader": fault_reader,
    "http_answer": http_answer,
    "service_exchange": service_exchange,
    "url": url,
    "proxy_setting": proxy_setting,
    "reg_file": registry_files,
    "registry_values": registry_files,
    "record_values": registry_files,
    "ini_reader": ini_reader,
    "normalize_version": normalize_version,
    "request_writer": request_writer,
    "doctype_detector": doctype_detector,
    "reference_request": reference_request,
    "reference_soap_request": reference_soap_request,
    "reference_catalog": reference_catalog,
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    names = sys.argv[2:] or list(TARGETS)
    for name in names:
        if name not in TARGETS:
            continue  # a target with checked-in seeds only
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        for seed, data in TARGETS[name]().items():
            with open(os.path.join(folder, "gen-" + seed), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
